// SPDX-License-Identifier: MIT
#pragma once
// Pieces of work read side by side as they are found: a scan adds them one by one, helper threads
// take them in order as they come, and the caller, once it has done its own part, reads what is
// left and waits for the helpers. A piece stays where it is once added (the pieces are a deque that
// only grows at its end), so a helper works on it without holding the lock.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace songsieve {

template <typename Piece>
class PieceWorkers {
public:
    // `threads` counts the caller: threads - 1 helpers start at once.
    PieceWorkers(unsigned threads, std::function<void(Piece&)> read) : read_(std::move(read))
    {
        try {
            for (unsigned t = 1; t < threads; ++t)
                helpers_.emplace_back([this] { readPieces(); });
        } catch (const std::system_error&) {
            // Fewer threads than asked for: the ones there are share the pieces.
        }
    }
    ~PieceWorkers()
    {
        stop();
        join();
    }
    PieceWorkers(const PieceWorkers&) = delete;
    PieceWorkers& operator=(const PieceWorkers&) = delete;

    void add(Piece piece)
    {
        {
            std::lock_guard lock(mutex_);
            pieces_.push_back(std::move(piece));
        }
        changed_.notify_one();
    }
    // No more pieces come.
    void noMore()
    {
        {
            std::lock_guard lock(mutex_);
            scanned_ = true;
        }
        changed_.notify_all();
    }
    // No more pieces are started (one failed, or the work was cancelled).
    void stop()
    {
        {
            std::lock_guard lock(mutex_);
            stopped_ = scanned_ = true;
        }
        changed_.notify_all();
    }
    // Reads the pieces left on this thread too and waits for the helpers; after noMore() or stop().
    void finish()
    {
        readPieces();
        join();
    }
    // Once finished: whether reading a piece threw (the pieces after it may not have been read).
    bool threw()
    {
        std::lock_guard lock(mutex_);
        return threw_;
    }
    // Once finished: every piece added, in order.
    std::deque<Piece>& pieces() { return pieces_; }

private:
    void readPieces()
    {
        for (;;) {
            Piece* piece = nullptr;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return next_ < pieces_.size() || scanned_; });
                if (next_ >= pieces_.size() || stopped_)
                    return;
                piece = &pieces_[next_++];
            }
            try {
                read_(*piece);
            } catch (...) {
                // What a piece throws stops the pieces; the caller asks threw().
                std::lock_guard lock(mutex_);
                threw_ = stopped_ = scanned_ = true;
                changed_.notify_all();
            }
        }
    }
    void join()
    {
        for (std::thread& helper : helpers_)
            if (helper.joinable())
                helper.join();
    }

    std::function<void(Piece&)> read_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Piece> pieces_;
    size_t next_ = 0;
    bool scanned_ = false;
    bool stopped_ = false;
    bool threw_ = false;
    std::vector<std::thread> helpers_;
};

} // namespace songsieve
