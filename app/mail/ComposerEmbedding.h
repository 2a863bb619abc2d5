#pragma once
// The program's composer creator: the engine's composer, placed inside the asking window
// or shown as a window of its own.
#include "mail/ComposerCreator.h"
#include "mail/UnitHTMLMain.h"

class WebComposerCreator : public ComposerCreator {
public:
    explicit WebComposerCreator(ComposerEnvironment environment = {}) : environment_(std::move(environment)) {}
    std::unique_ptr<ComposerPane> Embed(QWidget* parent) override;
    std::optional<MailDraft> Compose(const MailDraft& draft, Connection* contacts) override;

private:
    ComposerEnvironment environment_;
};
