// The capture tool's shots, encoded and written on worker threads while the frame loop goes on.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace capture {

// Shots are queued with a copy of their frame and taken by the workers in order. The queue holds at
// most two frames a worker, and Write waits while it is full, so memory stays bounded however many
// shots a run takes. Files are put in place in the order the shots were queued, so when two shots name
// one file the later one is what remains, as if they had been written one after the other.
class ShotWriter {
public:
    // workers threads; with none (or none that could be started) each shot is written in Write.
    explicit ShotWriter(unsigned workers);
    ShotWriter(const ShotWriter&) = delete;
    ShotWriter& operator=(const ShotWriter&) = delete;
    ~ShotWriter();

    // Queues a width × height R5G6B5 frame (rows packed, copied here) for file; returns the shot's
    // number for Failure.
    std::size_t Write(std::string file, std::span<const std::uint16_t> frame, unsigned width,
                      unsigned height);

    // Waits until every queued shot is in place or has failed, and stops the workers.
    void Finish();

    // After Finish: why shot number shot was not written ("No space left on device"), or empty.
    const std::string& Failure(std::size_t shot) const { return shots_[shot].failure; }

    // The worker threads the processor gives this process: those it may run on, at least 1.
    static unsigned AvailableThreads();

private:
    struct Job {
        std::size_t shot;
        std::vector<std::uint16_t> frame;
        unsigned width, height;
    };
    struct Shot {
        std::string file;
        std::string staged;   // the written file, until it is put in place
        std::string failure;
        bool done = false;    // written or failed, waiting for its turn to be put in place
    };

    void Work();
    // Encodes the job's frame and writes it beside the shot's file, outside the lock.
    static void Encode(Job& job, Shot& shot);
    // Puts every finished shot in place whose predecessors are all in place. Under mutex_.
    void PutFinishedInPlace();

    std::mutex mutex_;
    std::condition_variable jobReady_, spaceFree_;
    std::deque<Job> queue_;
    std::size_t capacity_ = 0;
    std::deque<Shot> shots_;     // by shot number; a deque keeps references stable as it grows
    std::size_t placed_ = 0;     // shots before this one are in place or failed
    bool finishing_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace capture
