/*
 * Finds the card host of an editor in one process-wide map, and hands out a shared do-nothing host
 * when there is none, so callers need no null check.
 */
#include "ui/cards/CardHost.h"

namespace vtl::ui {

NullHost& NullHost::instance()
{
    static NullHost host;
    return host;
}

std::map<const plugin::VantileEditor*, std::unique_ptr<CardHost>>& hosts()
{
    static std::map<const plugin::VantileEditor*, std::unique_ptr<CardHost>> map;
    return map;
}

CardHost& CardHost::of(UiContext& context)
{
    auto& map = hosts();
    const auto it = map.find(context.editor);
    if (context.editor == nullptr || it == map.end() || it->second == nullptr)
        return NullHost::instance();
    return *it->second;
}

} // namespace vtl::ui
