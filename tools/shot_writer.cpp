// Worker threads that turn queued frames into PNG files, in a bounded queue.
#include "tools/shot_writer.h"

#include <sched.h>

#include <new>
#include <system_error>
#include <utility>

#include "tools/png_writer.h"

namespace capture {

unsigned ShotWriter::AvailableThreads() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
        return static_cast<unsigned>(CPU_COUNT(&set));
    }
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? hardware : 1;
}

ShotWriter::ShotWriter(unsigned workers) {
    try {
        for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
        // Fewer threads than asked for still write every shot, only more slowly.
    }
    capacity_ = 2 * workers_.size();
}

ShotWriter::~ShotWriter() { Finish(); }

std::size_t ShotWriter::Write(std::string file, std::span<const std::uint16_t> frame, unsigned width,
                              unsigned height) {
    Job job{0, std::vector<std::uint16_t>(frame.begin(), frame.end()), width, height};
    std::unique_lock lock(mutex_);
    job.shot = shots_.size();
    shots_.push_back({std::move(file), {}, {}, false});
    if (workers_.empty()) {
        Shot& shot = shots_.back();
        lock.unlock();
        Encode(job, shot);
        lock.lock();
        shot.done = true;
        PutFinishedInPlace();
        return job.shot;
    }
    const std::size_t number = job.shot;
    spaceFree_.wait(lock, [this] { return queue_.size() < capacity_; });
    queue_.push_back(std::move(job));
    jobReady_.notify_one();
    return number;
}

void ShotWriter::Finish() {
    {
        std::lock_guard lock(mutex_);
        finishing_ = true;
    }
    jobReady_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
}

void ShotWriter::Work() {
    std::unique_lock lock(mutex_);
    while (true) {
        jobReady_.wait(lock, [this] { return !queue_.empty() || finishing_; });
        if (queue_.empty()) return;
        Job job = std::move(queue_.front());
        queue_.pop_front();
        spaceFree_.notify_one();
        // Shots are only appended, and a deque's elements stay where they are; until done is set,
        // this worker alone touches the shot's staged file and failure.
        Shot& shot = shots_[job.shot];
        lock.unlock();
        Encode(job, shot);
        lock.lock();
        shot.done = true;
        PutFinishedInPlace();
    }
}

void ShotWriter::Encode(Job& job, Shot& shot) {
    try {
        EncodedPng png = EncodePng(job.frame, job.width, job.height);
        job.frame = {};  // the frame's memory goes back before the file is written
        if (!png.error.empty()) {
            shot.failure = std::move(png.error);
            return;
        }
        shot.failure = WriteBeside(shot.file, png.bytes, &shot.staged);
    } catch (const std::bad_alloc&) {
        // On a worker thread nothing may escape; the shot fails and the run with it.
        shot.failure = "out of memory";
    }
}

void ShotWriter::PutFinishedInPlace() {
    while (placed_ < shots_.size() && shots_[placed_].done) {
        Shot& shot = shots_[placed_++];
        if (shot.failure.empty()) shot.failure = PutInPlace(shot.staged, shot.file);
    }
}

}  // namespace capture
