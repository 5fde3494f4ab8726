#pragma once
// The decode thread: turns the video ring into decoded frames in the frame
// store, one run from a sequence start to a sequence end (or a stop or a
// drain), giving each picture its presentation time and dropping pictures
// when decoding cannot keep up.

namespace orvex::pictor {

// The thread body; returns when Vm().decodeQuit is set.
void VideoDecodeThread();

}  // namespace orvex::pictor
