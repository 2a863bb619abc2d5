// A wrong validity marker ends the process through the one integrity-failure routine.
#include <functional>
#include <new>

#include <gtest/gtest.h>

#include "foundation/ClsBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/LogNull.h"
#include "foundation/RefCountedObject.h"
#include "foundation/TarnvikCritSec.h"
#include "foundation/XString.h"
#include "mail/foundation/MarkerTestAccess.h"

namespace {

// EXPECT_DEATH reads this text as a regular expression and matches it against the dying child's
// stderr, so a case passes only if the failure routine prints it.
constexpr char kFailure[] = "internal integrity failure";

// One case: a label for the failure message and a body that damages a marker and then triggers the
// check guarding it.
struct FatalCheckCase {
    const char* name;
    // Runs in the death-test child and must end that process; if it returns normally, the case
    // fails.
    std::function<void()> corruptThenUse;
};

const FatalCheckCase kFatalChecks[] = {
    {"RefCountedObject::incRefCount",
     [] {
         RefCountedObject o;
         MarkerTestAccess::corruptMarker(o);
         o.incRefCount();
     }},
    {"RefCountedObject::decRefCount",
     [] {
         // On the heap because a decRefCount that drops the count to zero deletes the object, and
         // the marker check has to be reached on a live heap object.
         auto* o = new RefCountedObject;
         o->incRefCount();
         MarkerTestAccess::corruptMarker(*o);
         o->decRefCount();
     }},
    {"RefCountedObject destructor",
     [] {
         // No call follows: leaving the lambda runs the destructor on the damaged object, and the
         // check fires there.
         RefCountedObject o;
         MarkerTestAccess::corruptMarker(o);
     }},
    {"TarnvikCritSec::enterCriticalSection",
     [] {
         TarnvikCritSec lock;
         MarkerTestAccess::corruptMarker(lock);
         lock.enterCriticalSection();
     }},
    {"TarnvikCritSec::leaveCriticalSection",
     [] {
         TarnvikCritSec lock;
         // Entered first, so the leave below is a proper call in every respect but the marker.
         lock.enterCriticalSection();
         MarkerTestAccess::corruptMarker(lock);
         lock.leaveCriticalSection();
     }},
    {"TarnvikCritSec destructor",
     [] {
         TarnvikCritSec lock;
         MarkerTestAccess::corruptMarker(lock);
     }},
    {"CritSecExitor destructor",
     [] {
         TarnvikCritSec lock;
         // Destructors run in reverse order of declaration, so the exitor's destructor, and its
         // check, runs before the lock's.
         CritSecExitor hold(lock);
         MarkerTestAccess::corruptMarker(hold);
     }},
    {"ClsBase::checkObjectValidity",
     [] {
         ClsBase object;
         MarkerTestAccess::corruptMarker(object);
         object.checkObjectValidity();
     }},
    {"ClsBase destructor",
     [] {
         ClsBase object;
         MarkerTestAccess::corruptMarker(object);
     }},
    {"ClsBaseI destructor",
     [] {
         ClsBase object;
         // Damages only the second marker, leaving the main one intact, so the destructor must
         // check the interface marker separately to die.
         MarkerTestAccess::corruptInterfaceMarker(object);
     }},
    {"LogContextExitor destructor",
     [] {
         LogNull log;
         LogContextExitor context(log, "method");
         MarkerTestAccess::corruptMarker(context);
     }},
    {"XString",
     [] {
         XString text;
         MarkerTestAccess::corruptMarker(text);
         text.setFromUtf8("abc");
     }},
};

}  // namespace

TEST(IntegrityDeathTest, EachFatalMarkerEndsTheProcess) {
    // The threadsafe style re-runs the test binary for each child, so the child does not inherit
    // threads or state left behind by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The streamed name tells which case survived or died with other text.
    for (const auto& c : kFatalChecks) EXPECT_DEATH(c.corruptThenUse(), kFailure) << c.name;
}

// The destructors' clearing stores survive optimisation: a destroyed object fails its
// next check. The objects live in plain storage so the memory stays readable.
TEST(IntegrityDeathTest, DestroyedObjectsAreRecognised) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The explicit destructor call ends the object's life but leaves the local buffer in place, so
    // incRefCount reads whatever the destructor stored in the marker.
    EXPECT_DEATH(
        {
            alignas(RefCountedObject) unsigned char storage[sizeof(RefCountedObject)];
            auto* o = new (storage) RefCountedObject;
            o->~RefCountedObject();
            o->incRefCount();
        },
        kFailure);
    // The same check for the lock: entering a destroyed lock must hit the cleared marker.
    EXPECT_DEATH(
        {
            alignas(TarnvikCritSec) unsigned char storage[sizeof(TarnvikCritSec)];
            auto* lock = new (storage) TarnvikCritSec;
            lock->~TarnvikCritSec();
            lock->enterCriticalSection();
        },
        kFailure);
}
