#pragma once

// The query language of the search form read as a tree: words, "quoted
// phrases", "and", "or", "not" (any letter case), brackets, and "*" inside
// words. The current search interfaces each have a syntax of their own;
// builders render this one tree into each.
//
// Reading never fails: an operator with nothing to combine is dropped, an
// unclosed bracket closes at the end, a stray closing bracket is skipped, an
// unclosed quote runs to the end, and brackets nested deeper than a fixed
// limit are read as if absent. Words side by side without an operator are
// combined with "and". "not" binds to the term that follows it, so "a and not
// b" and "a or not b" keep their meaning.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevant {

struct QueryNode
{
    enum class Kind { Word, Phrase, And, Or };
    Kind kind = Kind::Word;
    // Word: the word as typed, "*" included. Phrase: the text between the
    // quotes with its runs of white space made single spaces.
    std::string text;
    // And, Or: two or more operands; none is an And under an And, nor an Or
    // under an Or, unless negated.
    std::vector<QueryNode> operands;
    // The node stands under an odd number of "not".
    bool negated = false;

    bool isLeaf() const { return kind == Kind::Word || kind == Kind::Phrase; }
    bool operator==(const QueryNode&) const = default;
};

// The tree of a text; nothing when the text holds no word or phrase.
std::optional<QueryNode> parseQuery(std::string_view text);

// The tree written back in the form's language, brackets around every group
// and "not" before every negated node: a reading aid for tests and messages.
std::string describeQuery(const QueryNode& node);

} // namespace brevant
