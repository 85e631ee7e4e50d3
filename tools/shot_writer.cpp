// Worker threads that turn queued frames into PNG files, in a bounded queue.
#include "tools/shot_writer.h"

#include <sched.h>

#include <cassert>
#include <new>
#include <thread>
#include <utility>

namespace capture {
namespace {

// A worker's stack: encoding keeps its buffers on the heap, and the default stack (the size of the
// stack limit, often 8 MiB) would take address space that a limited process needs for them.
constexpr std::size_t kWorkerStack = std::size_t{512} << 10;

// Address space held while workers run and given back when one runs out of memory, so that the
// shots they leave can still be encoded one at a time here: an encoding needs zlib's state, a row and
// the file's bytes, well under this. (What a limit meets first is the C library's heap of each
// thread, 64 MiB of address space from its first allocation that it keeps to the end.)
constexpr std::size_t kFallbackReserve = std::size_t{4} << 20;

}  // namespace

unsigned ShotWriter::AvailableThreads() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
        return static_cast<unsigned>(CPU_COUNT(&set));
    }
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? hardware : 1;
}

ShotWriter::ShotWriter(std::vector<std::string> files, unsigned workers,
                       const std::atomic<int>* ended)
    : files_(std::move(files)), ended_(ended), failures_(files_.size()), maxWorkers_(workers) {
    shots_.reserve(files_.size());
    workers_.reserve(workers);
    // As many buffers as can be in use at once: the queue's, the workers' and the one being copied.
    spare_.reserve(3 * std::size_t{workers} + 1);
}

ShotWriter::~ShotWriter() { Finish(); }

void ShotWriter::ReleaseReserve() {
    ::operator delete(reserve_);
    reserve_ = nullptr;
}

void* ShotWriter::WorkerMain(void* writer) {
    static_cast<ShotWriter*>(writer)->Work();
    return nullptr;
}

bool ShotWriter::StartWorker() {
    if (reserve_ == nullptr) {
        reserve_ = ::operator new(kFallbackReserve, std::nothrow);
        if (reserve_ == nullptr) return false;
    }
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    pthread_t thread;
    const bool started = pthread_attr_setstacksize(&attributes, kWorkerStack) == 0 &&
                         pthread_create(&thread, &attributes, WorkerMain, this) == 0;
    pthread_attr_destroy(&attributes);
    if (started) workers_.push_back(thread);  // reserved: cannot throw
    return started;
}

void ShotWriter::Write(std::size_t file, std::span<const std::uint16_t> frame, unsigned width,
                       unsigned height) {
    std::unique_lock lock(mutex_);
    if (workersOutOfMemory_) StopWorkers(lock);
    assert(shots_.size() < files_.size());
    Shot& shot = shots_.emplace_back();
    shot.file = file;
    shot.width = width;
    shot.height = height;
    // A worker is started when every one there is busy, until the limit or the first that cannot be.
    if (idle_ == 0 && workers_.size() < maxWorkers_ && !StartWorker()) {
        maxWorkers_ = static_cast<unsigned>(workers_.size());
        if (workers_.empty()) ReleaseReserve();
    }
    if (!workers_.empty()) {
        shot.state = State::kCopying;  // no worker takes it until its frame is there
        if (!spare_.empty()) {
            shot.frame = std::move(spare_.back());
            spare_.pop_back();
        }
        lock.unlock();
        bool copied = false;
        try {
            shot.frame.assign(frame.begin(), frame.end());
            copied = true;
        } catch (const std::bad_alloc&) {
        }
        lock.lock();
        if (copied) {
            shot.state = State::kQueued;
            ++queued_;
            jobReady_.notify_one();
            spaceFree_.wait(lock, [this] {
                return queued_ < 2 * workers_.size() || workersOutOfMemory_;
            });
            if (workersOutOfMemory_) StopWorkers(lock);
            return;
        }
        // The queue's frames first, then this one, all here.
        workersOutOfMemory_ = true;
        StopWorkers(lock);
    }
    // No worker to take it, or no memory for the copy: encoded here, from the caller's frame.
    shot.state = State::kEncoding;
    lock.unlock();
    const bool encoded = Encode(shot, frame);
    lock.lock();
    Finished(shot, encoded);
}

void ShotWriter::Finish() {
    std::unique_lock lock(mutex_);
    StopWorkers(lock);
}

void ShotWriter::StopWorkers(std::unique_lock<std::mutex>& lock) {
    finishing_ = true;
    jobReady_.notify_all();
    std::vector<pthread_t> workers = std::move(workers_);
    lock.unlock();
    for (pthread_t worker : workers) pthread_join(worker, nullptr);
    lock.lock();
    maxWorkers_ = 0;
    ReleaseReserve();
    spare_.clear();
    // What the workers left: the queue, when they ran out of memory, and the shots they handed back.
    for (std::size_t i = placed_; i < shots_.size(); ++i) {
        Shot& shot = shots_[i];
        if (shot.state != State::kQueued && shot.state != State::kHandedBack) continue;
        if (shot.state == State::kQueued) --queued_;
        shot.state = State::kEncoding;
        lock.unlock();
        const bool encoded = Encode(shot, shot.frame);
        lock.lock();
        Finished(shot, encoded);
    }
}

void ShotWriter::Work() {
    std::unique_lock lock(mutex_);
    while (true) {
        ++idle_;
        jobReady_.wait(lock, [this] { return queued_ > 0 || finishing_ || workersOutOfMemory_; });
        --idle_;
        // After a worker ran out of memory the thread that stops the workers encodes the queue.
        if (workersOutOfMemory_ || queued_ == 0) return;
        while (shots_[next_].state != State::kQueued) ++next_;
        // Shots are only appended, into reserved room; until its state is set again, this worker alone
        // touches the shot.
        Shot& shot = shots_[next_++];
        shot.state = State::kEncoding;
        --queued_;
        spaceFree_.notify_one();
        lock.unlock();
        const bool encoded = Encode(shot, shot.frame);
        lock.lock();
        if (encoded) {
            Finished(shot, true);
        } else {
            // Tried again on the thread that stops the workers, once their memory is back.
            shot.state = State::kHandedBack;
            workersOutOfMemory_ = true;
            spaceFree_.notify_all();
            jobReady_.notify_all();
        }
    }
}

bool ShotWriter::Encode(Shot& shot, std::span<const std::uint16_t> frame) {
    EncodedPng png;
    try {
        png = EncodePng(frame, shot.width, shot.height);
    } catch (const std::bad_alloc&) {
        png.error = "out of memory";
    }
    if (!png.error.empty()) {
        shot.failure = std::move(png.error);
        return false;
    }
    try {
        shot.failure = shot.target.Stage(files_[shot.file], png.bytes);
        if (shot.failure.empty() && shot.target.IsStream()) shot.bytes = std::move(png.bytes);
    } catch (const std::bad_alloc&) {
        // On a worker thread nothing may escape: the shot is handed back, to be tried again where
        // the workers' memory is free.
        shot.failure = "out of memory";
        return false;
    }
    return true;
}

void ShotWriter::Finished(Shot& shot, bool encoded) {
    if (!encoded && shot.failure.empty()) shot.failure = "out of memory";
    // Frames are copied into buffers used before where there are any: a buffer the size of a frame
    // is given to the system and mapped again on every allocation otherwise, and its pages touched
    // anew each time.
    if (!shot.frame.empty() && maxWorkers_ > 0 && spare_.size() < spare_.capacity()) {
        spare_.push_back(std::move(shot.frame));
    }
    shot.frame = {};
    shot.state = State::kDone;
    PutFinishedInPlace();
}

void ShotWriter::PutFinishedInPlace() {
    while (placed_ < shots_.size() && shots_[placed_].state == State::kDone) {
        Shot& shot = shots_[placed_++];
        if (shot.failure.empty()) shot.failure = shot.target.Commit(shot.bytes, ended_);
        shot.bytes = {};
        failures_[shot.file] = std::move(shot.failure);
    }
}

}  // namespace capture
