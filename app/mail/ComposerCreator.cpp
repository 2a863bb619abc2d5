/*
 * Keeps the single registered composer creator in a function-local static; registering again
 * destroys and replaces the previous one.
 */
#include "mail/ComposerCreator.h"

namespace {
std::unique_ptr<ComposerCreator>& Registered() {
    static std::unique_ptr<ComposerCreator> creator;
    return creator;
}
}  // namespace

void RegisterComposerCreator(std::unique_ptr<ComposerCreator> creator) { Registered() = std::move(creator); }

ComposerCreator* RegisteredComposerCreator() { return Registered().get(); }
