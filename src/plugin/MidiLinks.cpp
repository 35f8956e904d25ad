/*
 * Moves parameters from MIDI controllers without a jump unless the mode asks for one. For each
 * matching link, drive() has driveLink() place the parameter's current value in the link's range,
 * choose a new position by the pickup mode and turn it back into a plain value. The record of the
 * pair lasts between calls: `prev` gives the controller's direction, `sent` the position to check
 * the parameter against.
 */
#include "plugin/MidiLinks.h"

#include "core/Numeric.h"
#include "core/Params.h"

#include <algorithm>
#include <cmath>

namespace vtl::plugin {

namespace {

constexpr float kFlatRange = 1.0e-6f;    // a link range this narrow has no target
constexpr float kMovedElsewhere = 0.01f; // parameter moved away from the last position sent
constexpr float kCatch = 0.02f;          // controller close enough to take over
constexpr float kUnchanged = 1.0e-6f;

} // namespace

PickupMode pickupMode(int setting)
{
    return setting == 0 ? PickupMode::Jump : setting == 1 ? PickupMode::PickUp : PickupMode::Scale;
}

float linkTarget(const MidiLink& link, const ParamSpec& spec, float current, float v)
{
    const float span = link.max - link.min;
    // Written as a negation so that a NaN span also returns here instead of reaching the division.
    if (!(std::abs(span) > kFlatRange))
        return v;
    // Can fall outside 0..1: a parameter at 0.25 on a link from 0.5 to 1 gives -0.5.
    return (spec.toNorm(current) - link.min) / span;
}

float linkPlain(const MidiLink& link, const ParamSpec& spec, float o)
{
    const float x = std::clamp(link.min + o * (link.max - link.min), 0.0f, 1.0f);
    return clampUnordered(snapToStep(spec.fromNorm(x), spec.min, spec.step), spec.min, spec.max);
}

LinkStep driveLink(Pickup& record, const MidiLink& link, const ParamSpec& spec, float current, float v, PickupMode mode)
{
    const float t = linkTarget(link, spec, current, v);
    // Pickup starts over once the parameter has left the position last sent. A negative `sent`
    // skips the test.
    if (record.engaged && record.sent >= 0.0f && std::abs(record.sent - t) > kMovedElsewhere)
        record.engaged = false;

    const float prev = record.prev;
    float o = v;
    if (!record.engaged) {
        switch (mode) {
        case PickupMode::Jump: record.engaged = true; break;
        case PickupMode::PickUp:
            // A product of zero or less means the controller reached or crossed the target: t 0.5,
            // prev 0.4 and v 0.6 give 0.1 x -0.1. Otherwise o = t, which applies nothing below.
            if (std::abs(v - t) < kCatch || (prev >= 0.0f && (v - t) * (prev - t) <= 0.0f))
                record.engaged = true;
            else
                o = t;
            break;
        case PickupMode::Scale: {
            float s = t;
            // The parameter covers the same share of its way to the end as the controller does.
            // With t 0.2, prev 0.5 and v 0.75, half the way is left behind, so s = 0.2 + 0.8 x 0.5
            // = 0.6. Without a previous value s stays at t.
            if (prev >= 0.0f && prev < v)
                s = t + (1.0f - t) * (v - prev) / std::max(1.0f - prev, 0.0001f);
            else if (prev >= 0.0f && prev > v)
                s = t - t * (prev - v) / std::max(prev, 0.0001f);
            s = std::clamp(s, 0.0f, 1.0f);
            if (std::abs(v - t) < kCatch || std::abs(s - v) <= kCatch)
                record.engaged = true;
            else
                o = s;
            break;
        }
        }
    }
    record.prev = v;

    LinkStep step;
    if (std::abs(o - t) > kUnchanged) {
        step.apply = true;
        step.plain = linkPlain(link, spec, o);
        record.sent = o;
    } else if (record.engaged) {
        record.sent = o;
    }
    return step;
}

uint64_t MidiLinkPickup::key(int cc, int param)
{
    // Going through uint32_t keeps a negative `param` from borrowing from the controller's half.
    return (uint64_t(uint32_t(cc)) << 32) + uint32_t(param);
}

Pickup& MidiLinkPickup::record(int cc, int param)
{
    return records_[key(cc, param)];
}

bool MidiLinkPickup::completeLearn(int cc, int param, int count)
{
    if (cc < 0 || cc >= 128 || param < 0 || param >= count)
        return false;
    // With `sent` at -1, driveLink() can't disengage the record on the first value.
    record(cc, param) = Pickup{-1.0f, -1.0f, true};
    return true;
}

void MidiLinkPickup::drive(int cc, float v, PickupMode mode, const std::vector<MidiLink>& links,
                           const ParamTable& table, const std::function<float(int)>& current,
                           const std::function<void(int, float)>& apply)
{
    const std::vector<MidiLink> walk = links; // applying a value may change the patch's list
    for (const MidiLink& link : walk) {
        if (link.cc != cc || link.index < 0 || link.index >= table.size())
            continue;
        // The current value is read anew for each link, so it includes what earlier links in this
        // walk applied.
        const LinkStep step =
            driveLink(record(cc, link.index), link, table.specs[size_t(link.index)], current(link.index), v, mode);
        if (step.apply)
            apply(link.index, step.plain);
    }
}

} // namespace vtl::plugin
