#pragma once
// Work over many rows on the window's thread, cut into steps short enough that keys and
// paints are handled between them. A step is done in pieces; each piece is sized from how
// fast the rows of the pieces before it went, so that it ends within the step's budget
// whatever the rows cost (a text column, a date on a server, a slow core).
#include <QElapsedTimer>

#include <algorithm>
#include <cstddef>

class RowPace {
public:
    // The longest a step may hold the window's thread; tests shorten it to see steps.
    static int& StepMs() {
        static int ms = 16;
        return ms;
    }

    void startStep() {
        step_.start();
        stepStarted_ = true;
    }

    // Rows for the next piece of the step, at most `left`; 0 once the step's time is spent.
    // A step's first piece is never 0, so that every step goes forward.
    size_t nextPiece(size_t left) {
        const double budgetNs = double(StepMs()) * 1e6 - double(step_.nsecsElapsed());
        if (left == 0 || (budgetNs <= 0 && !stepStarted_)) return 0;
        stepStarted_ = false;
        // Until a rate is known a small piece finds it; then half of what is left of the
        // budget, since a piece may go twice as slow as the ones before (rows of other
        // texts, a thread that waits for its core).
        const double rows = nsPerRow_ > 0 ? budgetNs * 0.5 / nsPerRow_ : double(kFirstPiece);
        piece_.start();
        return std::min(left, size_t(std::max(rows, double(kSmallestPiece))));
    }

    // Rows of another kind follow (another column, another task): their rate is learnt anew.
    void newRows() { nsPerRow_ = 0; }

    // The piece just done, of `rows` rows: its rate, blended with the earlier ones'.
    void pieceDone(size_t rows) {
        if (rows == 0) return;
        const double rate = double(piece_.nsecsElapsed()) / double(rows);
        nsPerRow_ = nsPerRow_ > 0 ? std::max(rate, (nsPerRow_ + rate) / 2) : rate;
    }

private:
    static constexpr size_t kFirstPiece = 2048;
    static constexpr size_t kSmallestPiece = 256;
    QElapsedTimer step_;
    QElapsedTimer piece_;
    bool stepStarted_ = false;
    double nsPerRow_ = 0;   // the slower of the last piece and the blend before it
};
