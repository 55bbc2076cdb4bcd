// DBClient: the client of a host's map database (module 4). Build it on the
// host whose database is meant (0/0: this host) for one call and destroy it; it
// belongs to the thread that built it.
//
// Requests answer the database's status (0; 1 no such library or feature
// handle; 2 map index out of range or a feature of another type) or the kernel
// result of a failed exchange (10000 no database, 10002 no reply within
// 1000 ms, 10005 a request the database does not know, ...). On any status but
// 0 the outputs are zero or empty, except the map count, which keeps what the
// caller had, and the point record, of which only the name, position, type
// word, symbol (then 0xFFFFFFFF) and first four texts are reset. When the
// database runs on the client's host most calls go straight to it on the
// caller's thread; the position and map-name queries, the rescan and the
// category scan always travel as messages, so the scans run on the Database
// task.
#pragma once

#include <cstdint>

#include "control/graphics/gr_point.h"
#include "control/mapdb/service/db_fields.h"
#include "control/runtime/directory/catalogue_client.h"

namespace qp {

class DBClient : public CatalogueClient {
public:
    explicit DBClient(const MessageAddress& host = {});

    [[nodiscard]] int32_t DrawMapFeature(const MessageAddress& options_host, uint16_t MapInstance,
                                         const ResourceHandle& canvas, GRPoint upper_left, const MapView& view,
                                         const ResourceHandle& MapFeatureHandle, uint8_t flag);
    [[nodiscard]] int32_t GetMapFeatureType(const ResourceHandle& MapFeatureHandle, int32_t& MapFeatureType);
    [[nodiscard]] int32_t GetPointFeature(const ResourceHandle& MapFeatureHandle, PointFeatureInfo& info);
    [[nodiscard]] int32_t GetLineFeature(const ResourceHandle& MapFeatureHandle, CellString& text);
    [[nodiscard]] int32_t GetAreaFeature(const ResourceHandle& MapFeatureHandle, CellString& text);
    void SetMarkedFeatures(const MarkedFeatureList& features);
    [[nodiscard]] int32_t GetNumQM7Libraries(uint16_t& count);
    [[nodiscard]] int32_t GetNumMapsInLibrary(uint16_t LibraryIndex, uint32_t& NumMaps);
    [[nodiscard]] int32_t GetMapInformation(uint16_t LibraryIndex, int32_t MapIndex, int32_t& MapType,
                                            int32_t& MapSource, uint8_t& OverlayMap, MPosition& south_west,
                                            MPosition& north_east, uint16_t& Resolution);
    [[nodiscard]] int32_t PositionQuery(const MPosition& position, double first, double second, uint32_t value,
                                        uint8_t& found, double& result);
    [[nodiscard]] int32_t MapNameQuery(const ResourceHandle& handle, MapNameRecord& record);
    [[nodiscard]] int32_t AnySegmentedLines(uint8_t& flag);
    [[nodiscard]] int32_t GetUnshownCategory(uint16_t Index, CellString& MajorName, CellString& MinorName);
    [[nodiscard]] int32_t TakeMapNotice(CellString& Notice);
    // One-way: nothing is answered, and a message that cannot be delivered is
    // lost.
    void RescanLibraries();
    void ScanCategories();

private:
    template <typename Request, typename... Outputs, typename... Parameters>
    [[nodiscard]] int32_t AskRow(std::tuple<Outputs&...> outputs, const Parameters&... parameters);
};

}  // namespace qp
