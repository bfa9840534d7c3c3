// Inside the platform seam: the one record of the first stop's status,
// which BeginStop keeps, for the platform file that bounds a stop.
#ifndef NUMNORM_PLATFORM_STOP_RECORD_H_
#define NUMNORM_PLATFORM_STOP_RECORD_H_

namespace numnorm::platform {

/// What RecordedStopStatus gives before any stop began.
inline constexpr int kNoStop = -1;

/// The status that the first stop recorded (BeginStop), or kNoStop.
int RecordedStopStatus();

}  // namespace numnorm::platform

#endif  // NUMNORM_PLATFORM_STOP_RECORD_H_
