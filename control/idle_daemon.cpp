/*
 * Turns one event at a time into a phase change and a set of requests, touching nothing but the
 * state passed in. Inhibitors and a live saver are counted together as holders of the timer, and
 * comparing that count before and after an event yields the hold or release request. With a saver
 * running, the end takes two steps: a request to end it, then the exit once its end is reported.
 */
#include "control/idle_daemon.h"

namespace {

// What holds the timer: the inhibitors and the running saver.
int holders(const IdleState& state)
{
    // Ending still counts, because the saver process lives until its end is reported.
    const bool saverHolds = state.phase == IdlePhase::SaverRunning || state.phase == IdlePhase::Ending;
    return state.inhibitors + (saverHolds ? 1 : 0);
}

// A signal or a lost source: the saver is ended first, the daemon after it.
IdleActions endWith(IdleState& state, int status)
{
    IdleActions actions;
    if (state.phase == IdlePhase::SaverRunning) {
        state.phase = IdlePhase::Ending;
        state.exitStatus = status;
        actions.endSaver = true;
        return actions;
    }
    if (state.phase == IdlePhase::Ending) {
        // A lost source is worse news than a signal; the saver was told already.
        if (status > state.exitStatus) {
            state.exitStatus = status;
        }
        // No second endSaver is requested, so the caller's kill deadline is not pushed back.
        return actions;
    }
    state.phase = IdlePhase::Ended;
    state.exitStatus = status;
    actions.exit = true;
    return actions;
}

}  // namespace

IdleActions onIdleEvent(IdleState& state, IdleEvent event)
{
    IdleActions actions;
    if (state.phase == IdlePhase::Ended) {
        return actions;
    }
    const int heldBefore = holders(state);
    switch (event) {
    case IdleEvent::SessionIdle:
        if (state.phase != IdlePhase::Waiting || state.awaitingInput) {
            break;
        }
        if (state.inhibitors > 0) {
            // Remembered so that the removal of the last inhibitor knows the idle time must start
            // over.
            state.idleWhileHeld = true;
            break;
        }
        state.phase = IdlePhase::SaverRunning;
        actions.startSaver = true;
        break;
    case IdleEvent::SessionIdleBlocked:
        if (state.phase == IdlePhase::Waiting && !state.awaitingInput) {
            actions.restartTimer = true;
        }
        break;
    case IdleEvent::SessionActive:
        state.idleWhileHeld = false;
        state.awaitingInput = false;
        break;
    case IdleEvent::InhibitorAdded:
        ++state.inhibitors;
        break;
    case IdleEvent::InhibitorRemoved:
        // A removal without a matching addition is ignored, which keeps the count from going
        // negative.
        if (state.inhibitors == 0) {
            break;
        }
        if (--state.inhibitors == 0) {
            actions.restartTimer = state.idleWhileHeld && state.phase == IdlePhase::Waiting;
            state.idleWhileHeld = false;
        }
        break;
    case IdleEvent::SleepComing:
        if (state.phase == IdlePhase::SaverRunning) {
            // The phase stays SaverRunning, so the saver's end leads back to Waiting and not to
            // the exit.
            actions.endSaver = true;
        }
        break;
    case IdleEvent::SaverEnded:
    case IdleEvent::SaverFailed:
        if (state.phase == IdlePhase::Ending) {
            state.phase = IdlePhase::Ended;
            actions.exit = true;
            return actions;
        }
        state.phase = IdlePhase::Waiting;
        state.idleWhileHeld = false;
        state.awaitingInput = event == IdleEvent::SaverFailed;
        break;
    case IdleEvent::TerminationSignal:
        return endWith(state, 0);
    case IdleEvent::SourceLost:
        return endWith(state, 1);
    }
    const int heldAfter = holders(state);
    // Only crossings of zero count: a saver start (0 to 1) holds, an inhibitor added meanwhile (1
    // to 2) asks nothing, and the release comes when both are gone.
    actions.holdTimer = heldBefore == 0 && heldAfter > 0;
    actions.releaseTimer = heldBefore > 0 && heldAfter == 0;
    return actions;
}
