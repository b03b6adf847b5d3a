/*
 * Drives the idle daemon's decision logic with scripted events and checks each answer, with no
 * real timer, saver process or session behind it. Every story starts from a fresh IdleState and
 * passes its events one at a time to onIdleEvent, which carries what it remembers from step to
 * step in that state. The returned flags are turned into a short text by said and compared with
 * the text the story expects. Because the state carries over, the order of steps within a story
 * matters, while the stories don't depend on each other.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/idle_daemon.h"

namespace {

using E = IdleEvent;

// What the loop is told to do, as words: "start", "end", "hold", "release",
// "restart", "exit 0" / "exit 1", in the order the loop does them; "-" for
// nothing.
std::string said(const IdleActions& actions, const IdleState& state)
{
    std::string text;
    const auto add = [&text](bool on, const std::string& word) {
        if (on) {
            // A space goes in only before the second and later words, so start and hold together
            // give "start hold" with no stray blank to upset the exact comparison.
            text += (text.empty() ? "" : " ") + word;
        }
    };
    // The order of these calls fixes the word order in the expected texts: a step that both
    // releases and restarts must be written "release restart", and swapping two calls here would
    // break such stories.
    add(actions.startSaver, "start");
    add(actions.endSaver, "end");
    add(actions.holdTimer, "hold");
    add(actions.releaseTimer, "release");
    add(actions.restartTimer, "restart");
    // The status comes from the state and not from the actions, so said must be given the state as
    // it is after the event. The number is built every time but shows only when the exit flag is
    // set.
    add(actions.exit, "exit " + std::to_string(state.exitStatus));
    return text.empty() ? "-" : text;
}

struct Step {
    IdleEvent event;
    // The complete text for the step, not a part of it: an extra action fails the step just as a
    // missing one does, and "-" asserts that the event causes nothing.
    std::string actions;
};

struct Story {
    const char* name;
    std::vector<Step> steps;
};

}  // namespace

// Each story is a session told from the daemon's start; every step's
// actions are checked.
TEST(IdleDaemon, FollowsTheSession)
{
    // Some steps expect "-" but still change the state, which only a later step reveals. In the
    // story where 1 wins over a signal, the signal gives "end", the lost source gives "-", and the
    // saver's failure then gives "exit 1" instead of "exit 0".
    const std::vector<Story> stories = {
        {"idle starts the saver, which holds the timer until it ends on the user's touch; then the wait again",
         {{E::SessionIdle, "start hold"}, {E::SessionActive, "-"}, {E::SaverEnded, "release"},
          {E::SessionIdle, "start hold"}, {E::SaverEnded, "release"}}},
        {"a second idle report while the saver runs starts no second saver",
         {{E::SessionIdle, "start hold"}, {E::SessionIdle, "-"}, {E::SessionActive, "-"}, {E::SessionIdle, "-"},
          {E::SaverEnded, "release"}, {E::SessionIdle, "start hold"}}},
        {"an inhibitor holds the timer, and idle reports under it start nothing",
         {{E::InhibitorAdded, "hold"}, {E::SessionIdle, "-"}, {E::SessionIdle, "-"},
          {E::InhibitorRemoved, "release restart"}, {E::SessionIdle, "start hold"}}},
        {"the timer starts over only when an idle report came under the inhibitor",
         {{E::InhibitorAdded, "hold"}, {E::InhibitorRemoved, "release"}, {E::SessionIdle, "start hold"}}},
        {"input under the inhibitor forgets the idle report",
         {{E::InhibitorAdded, "hold"}, {E::SessionIdle, "-"}, {E::SessionActive, "-"},
          {E::InhibitorRemoved, "release"}}},
        {"several inhibitors: held from the first to the last",
         {{E::InhibitorAdded, "hold"}, {E::InhibitorAdded, "-"}, {E::SessionIdle, "-"},
          {E::InhibitorRemoved, "-"}, {E::SessionIdle, "-"}, {E::InhibitorRemoved, "release restart"},
          {E::SessionIdle, "start hold"}}},
        {"more removals than additions (a caller that uninhibits twice) change nothing",
         {{E::InhibitorRemoved, "-"}, {E::InhibitorAdded, "hold"}, {E::InhibitorRemoved, "release"},
          {E::InhibitorRemoved, "-"}, {E::SessionIdle, "start hold"}}},
        {"an inhibitor that comes and goes while the saver runs leaves it running and the timer held",
         {{E::SessionIdle, "start hold"}, {E::InhibitorAdded, "-"}, {E::InhibitorRemoved, "-"},
          {E::SaverEnded, "release"}}},
        {"an inhibitor that outlives the saver keeps the timer held",
         {{E::SessionIdle, "start hold"}, {E::InhibitorAdded, "-"}, {E::SaverEnded, "-"}, {E::SessionIdle, "-"},
          {E::InhibitorRemoved, "release restart"}}},
        {"logind's idle block starts the timer over instead of the saver",
         {{E::SessionIdleBlocked, "restart"}, {E::SessionIdleBlocked, "restart"}, {E::SessionIdle, "start hold"},
          {E::SessionIdleBlocked, "-"}}},
        {"a coming sleep ends the saver, and the wait goes on",
         {{E::SleepComing, "-"}, {E::SessionIdle, "start hold"}, {E::SleepComing, "end"},
          {E::SaverEnded, "release"}, {E::SessionIdle, "start hold"}}},
        {"a saver that ended with 0 without input comes again at the next idle report",
         {{E::SessionIdle, "start hold"}, {E::SaverEnded, "release"}, {E::SessionIdle, "start hold"}}},
        {"a saver that failed comes again only after the user was back",
         {{E::SessionIdle, "start hold"}, {E::SaverFailed, "release"}, {E::SessionIdle, "-"},
          {E::SessionIdleBlocked, "-"}, {E::SessionActive, "-"}, {E::SessionIdle, "start hold"}}},
        {"a signal while waiting ends the daemon with 0",
         {{E::InhibitorAdded, "hold"}, {E::TerminationSignal, "exit 0"}, {E::SessionIdle, "-"},
          {E::TerminationSignal, "-"}}},
        {"a signal while the saver runs ends the saver first, then the daemon",
         {{E::SessionIdle, "start hold"}, {E::TerminationSignal, "end"}, {E::SessionIdle, "-"},
          {E::TerminationSignal, "-"}, {E::SaverEnded, "exit 0"}, {E::SaverEnded, "-"}}},
        {"a lost source ends the daemon with 1",
         {{E::SourceLost, "exit 1"}, {E::SessionIdle, "-"}}},
        {"a lost source while the saver runs: the saver ends first, and 1 wins over a signal",
         {{E::SessionIdle, "start hold"}, {E::TerminationSignal, "end"}, {E::SourceLost, "-"},
          {E::SaverFailed, "exit 1"}}},
        {"a signal after a lost source keeps the 1",
         {{E::SessionIdle, "start hold"}, {E::SourceLost, "end"}, {E::TerminationSignal, "-"},
          {E::SaverEnded, "exit 1"}}},
    };
    for (const Story& story : stories) {
        SCOPED_TRACE(story.name);
        // Declared inside the loop so that no inhibitor, running saver or exit status leaks from
        // one story into the next.
        IdleState state;
        for (std::size_t i = 0; i < story.steps.size(); ++i) {
            // Counted from 1, so "step 3" in a failure message is the third pair in the story's
            // list.
            SCOPED_TRACE("step " + std::to_string(i + 1));
            const IdleActions actions = onIdleEvent(state, story.steps[i].event);
            // A mismatch doesn't stop the story, so later steps run on the same state and may fail
            // as a consequence; start with the first failing step.
            EXPECT_EQ(said(actions, state), story.steps[i].actions);
        }
    }
}
