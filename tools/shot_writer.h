// The capture tool's shots, encoded and written on worker threads while the frame loop goes on.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "tools/png_writer.h"

namespace capture {

// Every shot a run may take is named up front; each is taken at most once, with a copy of its frame,
// and the workers take them in the order they were taken. The queue holds at most two frames a worker
// and Write waits while it is full, so memory stays bounded however many shots a run takes. Workers
// start as queued shots need them, up to a limit; a shot that no worker can take (none could be
// started, or a worker ran out of memory) is encoded on the thread that calls Write or Finish. Files
// are put in place in the order the shots were taken, so when two shots name one file the later one
// is what remains, as if they had been written one after the other.
class ShotWriter {
public:
    // files by shot number; at most workers threads. A FIFO's shot waits for a reader until *ended
    // is set.
    ShotWriter(std::vector<std::string> files, unsigned workers,
               const std::atomic<int>* ended = nullptr);
    ShotWriter(const ShotWriter&) = delete;
    ShotWriter& operator=(const ShotWriter&) = delete;
    ~ShotWriter();

    // Takes shot number file of a width × height R5G6B5 frame (rows packed, valid during the call).
    void Write(std::size_t file, std::span<const std::uint16_t> frame, unsigned width, unsigned height);

    // Waits until every shot taken is in place or has failed, and stops the workers.
    void Finish();

    // After Finish, for a shot taken: why it was not written ("No space left on device"), or empty.
    const std::string& Failure(std::size_t file) const { return failures_[file]; }

    // The worker threads the processor gives this process: those it may run on, at least 1.
    static unsigned AvailableThreads();

private:
    enum class State { kCopying, kQueued, kEncoding, kHandedBack, kDone };
    struct Shot {
        std::size_t file = 0;
        State state = State::kQueued;
        std::vector<std::uint16_t> frame;  // a copy, until its encoding is finished
        unsigned width = 0, height = 0;
        ShotFile target;
        std::vector<unsigned char> bytes;  // for a stream, until it is put in place
        std::string failure;
    };

    void ReleaseReserve();
    static void* WorkerMain(void* writer);
    bool StartWorker();
    void Work();
    // Encodes frame and stages it for shot, outside the lock; false when the encoding failed before
    // the file was touched, so the shot may be tried again.
    bool Encode(Shot& shot, std::span<const std::uint16_t> frame);
    // Marks shot done and puts what it can in place. Under mutex_.
    void Finished(Shot& shot, bool encoded);
    // Ends the workers (they finish the queue unless one ran out of memory) and encodes here what
    // they left. Called with lock held; returns with it held.
    void StopWorkers(std::unique_lock<std::mutex>& lock);
    // Puts every finished shot in place whose predecessors are all in place. Under mutex_.
    void PutFinishedInPlace();

    std::vector<std::string> files_;
    const std::atomic<int>* ended_;
    std::vector<std::string> failures_;  // by file
    std::mutex mutex_;
    std::condition_variable jobReady_, spaceFree_;
    std::vector<Shot> shots_;   // in the order taken; reserved for every file, so never moved
    std::size_t next_ = 0;      // no shot before this one is queued
    std::size_t queued_ = 0;    // shots waiting for a worker
    std::size_t placed_ = 0;    // shots before this one are in place or failed
    unsigned maxWorkers_ = 0;
    unsigned idle_ = 0;         // workers waiting for a shot
    std::vector<std::vector<std::uint16_t>> spare_;  // frame buffers for the next copies
    void* reserve_ = nullptr;   // see kFallbackReserve
    bool workersOutOfMemory_ = false;
    bool finishing_ = false;
    std::vector<pthread_t> workers_;
};

}  // namespace capture
