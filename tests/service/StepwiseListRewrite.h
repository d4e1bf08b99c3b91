#pragma once
// The list-answer rewriting done literally, step by step on the whole text:
// slow, but plain enough to check the one-pass rewriting against.
#include <string>
#include <string_view>

std::string StepwiseListRewrite(std::string_view text);
