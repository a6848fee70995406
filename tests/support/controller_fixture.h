// SPDX-License-Identifier: MIT
#pragma once
// A controller on fake platform services and in-memory outlets, with rows put straight into its table.

#include "app/app_controller.h"
#include "support/fake_platform.h"
#include "support/memory_outlets.h"

#include <memory>

namespace songsieve::testing {

struct ControllerFixture {
    FakePlatform fakes;
    MemoryOutlets outlets;
    std::unique_ptr<AppController> controller;

    ControllerFixture() : controller(std::make_unique<AppController>(fakes.platform(), AppEnvironment{}))
    {
        outlets.connect(*controller);
    }
    TrackList& rows() { return *controller->tableDataSource; }
    QString marks() const
    {
        QString out;
        for (const TrackRef& r : *controller->tableDataSource)
            out += r->checkbox ? u'x' : u'.';
        return out;
    }
};

inline TrackRef rowInGroup(int gid, bool dead = false)
{
    TrackRecord r = TrackRecord::scriptInitial();
    r.gid = QString::number(gid);
    r.isdead = dead;
    return makeTrack(std::move(r));
}

} // namespace songsieve::testing
