/*
 * Keeps the offset between pointer and reported position, taken anew at each return or window
 * move.
 */
#include "platform/rules/pointer_track.h"

TrackedPosition trackPointer(PointerTrack& track, bool over, std::int32_t x, std::int32_t y, bool windowMoved)
{
    if (!over) {
        track.anchored = false;
        return {track.readX, track.readY};
    }
    if (!track.anchored || windowMoved) {
        // Last read 100, pointer back at 30: the anchor is -70 and this read gives 100 again.
        track.anchorX = x - track.readX;
        track.anchorY = y - track.readY;
        track.anchored = true;
    }
    track.readX = x - track.anchorX;
    track.readY = y - track.anchorY;
    return {track.readX, track.readY};
}

void forgetPointerPlace(PointerTrack& track)
{
    track.anchored = false;
}
