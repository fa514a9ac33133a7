/*
 * One deque holds sent and unsent messages, split at sent_: takeUnsent() moves the split on,
 * resendAll() puts it back to the start. Entries leave only at the front, which keeps their
 * numbers consecutive and lets acknowledge() find one by subtraction.
 */
#include "commands/log/mqtt/publish_queue.h"

namespace qvr264log {

// A bound of 0 would make push() pop from an empty deque.
PublishQueue::PublishQueue(size_t bound) : bound_(bound ? bound : 1) {}

void PublishQueue::push(MqttMessage message)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (entries_.size() >= bound_) {
        entries_.pop_front();
        // The dropped front was a sent one if any were, so the split moves with it: 2 sent of 3
        // becomes 1.
        if (sent_)
            --sent_;
        ++dropped_;
    }
    entries_.push_back(Entry{next_++, std::move(message)});
}

std::optional<std::pair<uint64_t, MqttMessage>> PublishQueue::takeUnsent()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (sent_ >= entries_.size())
        return std::nullopt;
    const Entry &e = entries_[sent_++];
    return std::make_pair(e.number, e.message);
}

// The caller must hold mutex_, which cannot be locked twice.
void PublishQueue::popAcknowledged()
{
    while (!entries_.empty() && entries_.front().acknowledged && sent_) {
        entries_.pop_front();
        --sent_;
    }
}

void PublishQueue::acknowledge(uint64_t number)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A number before the front was dropped meanwhile (or acknowledged twice).
    if (entries_.empty() || number < entries_.front().number)
        return;
    // With 7 at the front, number 9 is at index 2. It is marked now but leaves only after 7 and 8.
    const uint64_t index = number - entries_.front().number;
    if (index >= sent_)
        return;
    entries_[static_cast<size_t>(index)].acknowledged = true;  // below sent_, a size_t
    popAcknowledged();
}

void PublishQueue::resendAll()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Entries acknowledged behind an unacknowledged one go again too, which keeps the order.
    for (size_t i = 0; i < sent_; ++i)
        entries_[i].acknowledged = false;
    sent_ = 0;
}

size_t PublishQueue::size() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

size_t PublishQueue::unsent() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size() - sent_;
}

uint64_t PublishQueue::dropped() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
}

}  // namespace qvr264log
