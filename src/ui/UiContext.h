#pragma once

namespace vtl::plugin {
class VantileProcessor;
class PatchModel;
class VantileEditor;
} // namespace vtl::plugin

namespace vtl::ui {

// What every editor part receives: the processor, its patch model and the
// editor. The editor owns it; others borrow it or copy the pointers.
struct UiContext {
    plugin::VantileProcessor* processor = nullptr;
    plugin::PatchModel* model = nullptr;
    plugin::VantileEditor* editor = nullptr;
};

} // namespace vtl::ui
