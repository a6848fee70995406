// SPDX-License-Identifier: MIT
// The search's real workers.
#include "app/app_controller.h"
#include "grouping/build_result_proc.h"
#include "library/add_proc.h"
#include "library/rxml_parser.h"
#include "sound/fingerprint_cache.h"
#include "sound/sound_grouping_proc.h"

namespace songsieve {

// Fills a factory with lambdas that each make one concrete worker. Nothing is made here: a worker
// appears when its member is called, and each call gives a new shared object. The lambdas capture
// nothing, so they stay valid after this function returns the factory.
WorkerFactory WorkerFactory::standard()
{
    WorkerFactory factory;
    factory.xmlReader = [](const WorkerContext& context, std::shared_ptr<TrackList> list,
                           std::shared_ptr<const SearchParameters> params, int trackCount,
                           std::optional<QDateTime> lastModified, bool hasDelete, int readDelay, int readDelayMax) {
        return std::make_shared<RXMLParser>(context, std::move(list), std::move(params), trackCount,
                                            std::move(lastModified), hasDelete, readDelay, readDelayMax);
    };
    factory.plainXmlReader = [](const WorkerContext& context) { return std::make_shared<RXMLParser>(context); };
    factory.scriptReader = [](const WorkerContext& context, std::shared_ptr<TrackList> list,
                              std::shared_ptr<const SearchParameters> params, int musicInt) {
        return std::make_shared<AddProc>(context, std::move(list), std::move(params), musicInt);
    };
    // The return type is spelled out because the two branches return shared pointers to different
    // classes, which a lambda cannot deduce as one type.
    factory.grouping = [](const WorkerContext& context, std::shared_ptr<TrackList> list,
                          std::shared_ptr<const SearchParameters> params) -> std::shared_ptr<Operation> {
        // Null parameters are accepted and lead to BuildResultProc, as do parameters with
        // issamesound false.
        if (params && params->issamesound) {
            SoundSearchOptions options;
            // An unset rate leaves the default of options.matching in place. The value is copied
            // out here because params is moved into the worker below.
            if (params->soundMaxBitErrorRate)
                options.matching.maxBitErrorRate = *params->soundMaxBitErrorRate;
            options.cachePath = sound::defaultFingerprintCachePath();
            return std::make_shared<SoundGroupingProc>(context, std::move(list), std::move(params), std::move(options));
        }
        return std::make_shared<BuildResultProc>(context, std::move(list), std::move(params));
    };
    return factory;
}

} // namespace songsieve
