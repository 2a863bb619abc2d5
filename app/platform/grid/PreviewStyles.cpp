/*
 * Keeps the preview styles in one static list in registration order; the last one is current.
 */
#include "platform/grid/PreviewStyles.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

std::vector<std::pair<QString, PreviewWindowMaker>>& styles() {
    static std::vector<std::pair<QString, PreviewWindowMaker>> registered;
    return registered;
}

}  // namespace

void RegisterPreviewStyle(const QString& name, PreviewWindowMaker maker) {
    // Drops an earlier entry of the same name, so names stay unique and a re-registered style
    // becomes current.
    UnregisterPreviewStyle(name);
    styles().emplace_back(name, std::move(maker));
}

void UnregisterPreviewStyle(const QString& name) {
    auto& all = styles();
    all.erase(std::remove_if(all.begin(), all.end(), [&](const auto& s) { return s.first == name; }), all.end());
}

// Empty when no style is registered.
QString CurrentPreviewStyle() { return styles().empty() ? QString() : styles().back().first; }

bool ShowPrintPreview(const PrintRequest& request) {
    if (styles().empty()) return false;
    const PreviewWindowMaker maker = styles().back().second;   // a copy: the window may register styles
    maker(request);
    return true;
}
