#pragma once

#include "base/AtomicFile.h"
#include "base/PieceResult.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// Writes pieces (one file each) in the background and puts them in place in
// order. It knows nothing of picture formats: the caller names each piece's
// target and hands over the steps that encode it, and the writer
//   - runs the steps on a few threads, each piece's steps one at a time in
//     the order given, different pieces side by side;
//   - writes every piece through an AtomicFile, so a piece is either whole
//     at its name or not there at all;
//   - publishes pieces in the order the caller closes them, each with the
//     Replace or NoReplace semantics chosen at closing (a file that
//     appeared meanwhile is reported, not replaced);
//   - reports per piece whether it was written and why not.
// Memory and open files are the caller's to bound: the writer holds one
// open file per piece that is added and not yet finished (Pending()), and
// what the steps capture.
//
// Threads: with no worker threads (or when the system refuses to start
// them) every step runs on the calling thread inside HelpUntil() and
// Drain(). A step that throws (no memory) fails its piece, and so does
// running out of memory in the writer's own bookkeeping on a worker;
// nothing escapes a worker. OutOfMemory() then says so, for a caller that
// would rather stop than fail piece after piece. All methods are for one
// calling thread; steps run elsewhere.
class PieceWriter {
public:
    using Publish = AtomicFile::Publish;
    // One step of a piece: writes the next bytes of the piece into file.
    using Step = std::function<bool(QIODevice& file, QString* reason)>;
    // Written, or Failed with the reason.
    using Outcome = PieceResult;
    // Told on the thread that finished the piece, in the order pieces
    // finish, under the writer's lock: it must not call the writer.
    using Finished = std::function<void(int piece, const Outcome& outcome)>;

    explicit PieceWriter(int threads);
    ~PieceWriter();
    PieceWriter(const PieceWriter&) = delete;
    PieceWriter& operator=(const PieceWriter&) = delete;

    void SetFinished(Finished finished) { m_finished = std::move(finished); }
    // Worker threads actually running.
    int ThreadCount() const { return int(m_threads.size()); }

    // A new piece going to path; returns its number (0, 1, 2, ...). Its file
    // is opened by its first step.
    int Add(const QString& path);
    void Post(int piece, Step step);
    // No more steps: the piece is put in place once its steps are done and
    // every piece closed before it is finished.
    void Close(int piece, Publish mode);
    // The piece will not be written; steps not yet started are skipped.
    void Drop(int piece);

    // A piece whose bytes are written outside the writer, on any thread (a
    // block copy's own encoding threads), going to path. It is under way
    // from here until FinishOutside(): no step of the writer's runs on it,
    // and HelpUntil() and Drain() wait for it. Made on the calling thread,
    // its file is opened by OpenOutside() where the bytes are written.
    int AddOutside(const QString& path);
    // Opens the piece's file for the outside writer; null with *reason.
    QIODevice* OpenOutside(int piece, QString* reason);
    // Any thread, once per outside piece: its bytes are whole (Written) or
    // failed (outcome says why; its file is thrown away). Once closed as
    // well, it is put in place in its turn. Never throws.
    void FinishOutside(int piece, const Outcome& outcome);
    // The same, closing the piece in mode at once, so outside pieces are put
    // in place in the order they finish; the calling thread publishes what
    // is next in turn before it returns.
    void FinishOutside(int piece, const Outcome& outcome, Publish mode);

    // Runs queued work on the calling thread (when any) until done() holds.
    // done() is checked again after every step that finishes anywhere; it
    // returns early when nothing is left that could change it.
    void HelpUntil(const std::function<bool()>& done);
    // Returns when every closed or dropped piece is finished (in place,
    // failed or thrown away); no step of theirs runs any more.
    void Drain();

    // Memory ran out in some step or in the writer's work on a worker.
    bool OutOfMemory() const { return m_outOfMemory.load(); }
    // The reason a piece gets when memory runs out.
    static QString NoMemoryReason();

    // Pieces added and not finished (closed and done, failed, or dropped).
    int Pending() const;
    bool IsFinished(int piece) const;
    // Valid once the piece is finished.
    Outcome Result(int piece) const;

private:
    struct Piece;
    bool RunOneJob(std::unique_lock<std::mutex>& lock);
    bool RunPublishJob(std::unique_lock<std::mutex>& lock);
    void EndOutside(int index, const Outcome& outcome, const Publish* mode);
    bool RunStep(Piece& piece, Step& step);
    void RunPublish(Piece& piece);
    void FinishLocked(int index);
    void Work();
    void Flush();

    // Made before any work: a worker that runs out of memory must not need
    // more to say so.
    const QString m_noMemory;
    const QString m_notWritten;
    std::atomic<bool> m_outOfMemory { false };
    std::unique_ptr<std::deque<Piece>> m_pieces;
    std::vector<std::pair<int, Step>> m_posted; // posted, not yet handed over (calling thread only)
    std::deque<int> m_ready; // pieces with a step waiting and no thread on them
    std::deque<int> m_closed; // closed pieces not yet published, in closing order
    bool m_publishing = false;
    int m_pending = 0;
    int m_running = 0; // jobs under way on any thread
    int m_finishing = 0; // closed or dropped, not yet finished
    unsigned long long m_epoch = 0; // counts finished jobs, for HelpUntil
    bool m_stop = false;
    Finished m_finished;
    mutable std::mutex m_mutex;
    std::condition_variable m_work; // workers wait here for a job
    std::condition_variable m_done; // the calling thread waits here for progress
    std::vector<std::thread> m_threads;
};
