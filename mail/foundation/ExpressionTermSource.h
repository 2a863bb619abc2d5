#pragma once
// Answers the value of a named term; the e-mail object implements it for expressions.

class StringBuffer;

class ExpressionTermSource {
public:
    virtual ~ExpressionTermSource() = default;
    // Appends the value of the term to out; this base knows no terms.
    virtual void getTermValue(const char* /*term*/, StringBuffer& /*out*/) {}
};
