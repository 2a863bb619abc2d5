#pragma once
// The program's composer creator: the engine's composer, placed inside the asking window.
#include "ComposerCreator.h"
#include "UnitHTMLMain.h"

class WebComposerCreator : public ComposerCreator {
public:
    explicit WebComposerCreator(ComposerEnvironment environment = {}) : environment_(std::move(environment)) {}
    std::unique_ptr<ComposerPane> Embed(QWidget* parent) override;

private:
    ComposerEnvironment environment_;
};
