// DiscRec::RecordingEventHandler: the listener of a disc write. progress is called on the
// thread that records, while the write runs.
#pragma once

namespace DiscRec {

struct RecordingState;

class RecordingEventHandler {
public:
    virtual ~RecordingEventHandler() = default;
    virtual void progress(const RecordingState& report) = 0;
};

} // namespace DiscRec
