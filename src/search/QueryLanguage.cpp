#include "search/QueryLanguage.h"

#include "platform/text/Trim.h"

#include <cstddef>

namespace brevant {
namespace {

// Deeper brackets than this are read as plain grouping-free text, so that a
// hostile text cannot exhaust the stack.
constexpr int kMaxDepth = 64;

struct Token
{
    enum class Kind { Word, Phrase, And, Or, Not, Open, Close };
    Kind kind;
    std::string text;
};

bool isBlank(char c)
{
    return isTrimmable(static_cast<unsigned char>(c));
}

bool equalsWord(std::string_view word, std::string_view lower)
{
    if (word.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char c = word[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != lower[i])
            return false;
    }
    return true;
}

std::string collapseBlanks(std::string_view text)
{
    std::string out;
    bool pending = false;
    for (const char c : text) {
        if (isBlank(c)) {
            pending = !out.empty();
            continue;
        }
        if (pending)
            out.push_back(' ');
        pending = false;
        out.push_back(c);
    }
    return out;
}

std::vector<Token> tokenize(std::string_view text)
{
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (isBlank(c)) {
            ++i;
        } else if (c == '(') {
            tokens.push_back({ Token::Kind::Open, {} });
            ++i;
        } else if (c == ')') {
            tokens.push_back({ Token::Kind::Close, {} });
            ++i;
        } else if (c == '"') {
            const std::size_t end = text.find('"', i + 1);
            const std::string_view inside
                = text.substr(i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1);
            std::string phrase = collapseBlanks(inside);
            if (!phrase.empty())
                tokens.push_back({ Token::Kind::Phrase, std::move(phrase) });
            i = end == std::string_view::npos ? text.size() : end + 1;
        } else {
            std::size_t end = i;
            while (end < text.size() && !isBlank(text[end]) && text[end] != '(' && text[end] != ')'
                && text[end] != '"')
                ++end;
            const std::string_view word = text.substr(i, end - i);
            if (equalsWord(word, "and"))
                tokens.push_back({ Token::Kind::And, {} });
            else if (equalsWord(word, "or"))
                tokens.push_back({ Token::Kind::Or, {} });
            else if (equalsWord(word, "not"))
                tokens.push_back({ Token::Kind::Not, {} });
            else
                tokens.push_back({ Token::Kind::Word, std::string(word) });
            i = end;
        }
    }
    return tokens;
}

// Joins operands under `kind`, lifting operands of the same kind that are
// not negated; one operand stands for itself.
std::optional<QueryNode> combine(QueryNode::Kind kind, std::vector<QueryNode> operands)
{
    if (operands.empty())
        return std::nullopt;
    if (operands.size() == 1)
        return std::move(operands.front());
    QueryNode node;
    node.kind = kind;
    for (QueryNode& operand : operands) {
        if (operand.kind == kind && !operand.negated) {
            for (QueryNode& inner : operand.operands)
                node.operands.push_back(std::move(inner));
        } else {
            node.operands.push_back(std::move(operand));
        }
    }
    return node;
}

class Parser
{
public:
    explicit Parser(std::vector<Token> tokens)
        : tokens_(std::move(tokens))
    { }

    std::optional<QueryNode> parseAll()
    {
        std::vector<QueryNode> parts;
        while (!atEnd()) {
            if (auto part = parseOr(0))
                parts.push_back(std::move(*part));
            // What parseOr stops at and cannot use: a stray ")" or operator.
            if (!atEnd() && !startsOperand())
                ++pos_;
        }
        return combine(QueryNode::Kind::And, std::move(parts));
    }

private:
    bool atEnd() const { return pos_ >= tokens_.size(); }
    Token::Kind peek() const { return tokens_[pos_].kind; }
    bool startsOperand() const
    {
        if (atEnd())
            return false;
        const Token::Kind k = peek();
        return k == Token::Kind::Word || k == Token::Kind::Phrase || k == Token::Kind::Not
            || k == Token::Kind::Open;
    }

    std::optional<QueryNode> parseOr(int depth)
    {
        std::vector<QueryNode> operands;
        if (auto first = parseAnd(depth))
            operands.push_back(std::move(*first));
        while (!atEnd() && peek() == Token::Kind::Or) {
            ++pos_;
            if (auto next = parseAnd(depth))
                operands.push_back(std::move(*next));
        }
        return combine(QueryNode::Kind::Or, std::move(operands));
    }

    std::optional<QueryNode> parseAnd(int depth)
    {
        std::vector<QueryNode> operands;
        for (;;) {
            while (!atEnd() && peek() == Token::Kind::And)
                ++pos_;
            if (!startsOperand())
                break;
            if (auto next = parseUnary(depth))
                operands.push_back(std::move(*next));
        }
        return combine(QueryNode::Kind::And, std::move(operands));
    }

    std::optional<QueryNode> parseUnary(int depth)
    {
        bool negated = false;
        while (!atEnd() && peek() == Token::Kind::Not) {
            negated = !negated;
            ++pos_;
        }
        auto node = parsePrimary(depth);
        if (node && negated)
            node->negated = !node->negated;
        return node;
    }

    std::optional<QueryNode> parsePrimary(int depth)
    {
        if (atEnd())
            return std::nullopt;
        Token& token = tokens_[pos_];
        if (token.kind == Token::Kind::Word || token.kind == Token::Kind::Phrase) {
            ++pos_;
            QueryNode leaf;
            leaf.kind = token.kind == Token::Kind::Word ? QueryNode::Kind::Word : QueryNode::Kind::Phrase;
            leaf.text = std::move(token.text);
            return leaf;
        }
        if (token.kind != Token::Kind::Open)
            return std::nullopt;
        ++pos_;
        if (depth >= kMaxDepth)
            return std::nullopt;
        auto inner = parseOr(depth + 1);
        // Anything the group cannot use up to its ")" is dropped with it.
        while (!atEnd() && peek() != Token::Kind::Close) {
            if (startsOperand()) {
                if (auto more = parseOr(depth + 1)) {
                    std::vector<QueryNode> both;
                    if (inner)
                        both.push_back(std::move(*inner));
                    both.push_back(std::move(*more));
                    inner = combine(QueryNode::Kind::And, std::move(both));
                }
            } else {
                ++pos_;
            }
        }
        if (!atEnd())
            ++pos_;
        return inner;
    }

    std::vector<Token> tokens_;
    std::size_t pos_ = 0;
};

} // namespace

std::optional<QueryNode> parseQuery(std::string_view text)
{
    return Parser(tokenize(text)).parseAll();
}

std::string describeQuery(const QueryNode& node)
{
    std::string out = node.negated ? "not " : "";
    switch (node.kind) {
    case QueryNode::Kind::Word:
        return out + node.text;
    case QueryNode::Kind::Phrase:
        return out + '"' + node.text + '"';
    case QueryNode::Kind::And:
    case QueryNode::Kind::Or: {
        out += '(';
        for (std::size_t i = 0; i < node.operands.size(); ++i) {
            if (i != 0)
                out += node.kind == QueryNode::Kind::And ? " and " : " or ";
            out += describeQuery(node.operands[i]);
        }
        return out + ')';
    }
    }
    return out;
}

} // namespace brevant
