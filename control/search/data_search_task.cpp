// The DataSearch task and its two dispatch tables.
#include "control/search/data_search_task.h"

#include <iterator>

#include "control/datastore/ds_module.h"
#include "control/runtime/directory/component_directory.h"
#include "control/runtime/directory/directory_client.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/messaging/message_router.h"
#include "control/runtime/messaging/serve_mailbox.h"
#include "control/runtime/messaging/task_launcher.h"
#include "control/search/address_lookup.h"
#include "control/search/dr_catalogue.h"
#include "control/search/following_features.h"
#include "control/search/index_requests.h"
#include "control/search/map_feature_search.h"
#include "control/search/map_text_cache.h"
#include "control/search/name_search.h"
#include "control/search/named_lists.h"
#include "control/search/oneway_search.h"
#include "control/search/selection_lists.h"
#include "control/search/pixel_hit_tests.h"
#include "control/search/route_distances.h"
#include "control/search/route_from_trail.h"
#include "control/search/user_data_files.h"

namespace qp {

namespace {

// Serves the message with fn when it is of the class its id names; a message
// of another class under that id is dropped.
template <typename Class, typename Fn>
void Serve(CountedPtr<Message>& message, Fn fn) {
    // The cast gives null both for a message of another class and for an empty pointer, so fn runs
    // only on a matching one. Nothing is posted in the other case: a sender that uses the wrong
    // class under an id gets no answer.
    if (const auto* m = dynamic_cast<const Class*>(message.Get())) {
        // fn gets a reference into the message, which the caller's counted pointer holds. It is
        // good for the length of this call, so a handler that wants to keep a field must copy it.
        fn(*m);
    }
}

// The store that the user-data transfer reads and fills; a firmware without
// one answers every save and load as failed.
template <typename Run>
void WithStore(const MessageAddress& reply, bool save, Run run) {
    // The store is asked for anew for each message and not cached, so every save or load goes by
    // what TheDSDatabase() gives at that moment.
    if (DSDatabase* store = TheDSDatabase()) {
        // In this branch the wrapper posts nothing itself. The function behind run is handed the
        // reply address and has to give the answer.
        run(*store);
    } else if (save) {
        // The flag changes nothing but the class of the failure answer, since a save and a load
        // are reported by different messages. A handler that passes the wrong flag would leave its
        // asker waiting for the other kind.
        PostNew<DRSaveUserDataDoneMessage>(reply, kDRFileFailed);
    } else {
        PostNew<DRLoadUserDataDoneMessage>(reply, kDRFileFailed);
    }
}

void HandleSaveUserData(CountedPtr<Message>& message) {
    // The lambda is generic, so the message class is named once, in the call of Serve, and m takes
    // that type. The handlers below follow the same pattern.
    Serve<DRSaveUserDataMessage>(message, [](const auto& m) {
        // True stands for a save, so a missing store is answered with the save message; the two
        // load handlers pass false.
        WithStore(m.Reply, true, [&](DSDatabase& store) {
            DRSaveDefaultUserData(store, m.DataTypes, m.DeviceID, m.JulianCurrentDate, m.Reply);
        });
    });
}

void HandleLoadUserData(CountedPtr<Message>& message) {
    Serve<DRLoadUserDataMessage>(message, [](const auto& m) {
        WithStore(m.Reply, false,
                  [&](DSDatabase& store) { DRLoadDefaultUserData(store, m.DataTypes, m.DeviceID, m.Reply); });
    });
}

void HandleSaveNamedUserData(CountedPtr<Message>& message) {
    Serve<DRSaveNamedUserDataMessage>(message, [](const auto& m) {
        // Shares the save answer with the default save above: without a store both post
        // DRSaveUserDataDoneMessage with kDRFileFailed, and the file name is not looked at.
        WithStore(m.Reply, true, [&](DSDatabase& store) {
            DRSaveUserDataToFile(store, m.DataTypes, m.DeviceID, m.FileName, m.CurrentTime, m.Reply);
        });
    });
}

void HandleLoadNamedUserData(CountedPtr<Message>& message) {
    Serve<DRLoadNamedUserDataMessage>(message, [](const auto& m) {
        WithStore(m.Reply, false, [&](DSDatabase& store) {
            DRLoadUserDataFromFile(store, m.DataTypes, m.DeviceID, m.FileName, m.Reply);
        });
    });
}

// Runs the search on this firmware's store; without one, answer() gives the
// answer of a store that holds nothing.
template <typename Run, typename Answer>
void OnStore(Run run, Answer answer) {
    // Exactly one of the two callables runs. Both are given the reply address by capture, so the
    // asker is answered on the path without a store as well.
    if (DSDatabase* store = TheDSDatabase()) {
        run(*store);
    } else {
        answer();
    }
}

void HandleFindSelectedMapFeature(CountedPtr<Message>& message) {
    Serve<DRFindSelectedMapFeatureMessage>(message, [](const auto& m) {
        // No store is looked up here, unlike in the waypoint and icon searches below, because this
        // search takes no database argument.
        DRFindFeatureAtPosition(m.RequestID, m.OptionsHost, m.MapInstance, m.Position, m.View, m.PointPixelDistance,
                                m.LinePixelDistance, m.Reply);
    });
}

// Without a store nothing is found.
void HandleFindSelectedWaypoint(CountedPtr<Message>& message) {
    Serve<DRFindSelectedWaypointMessage>(message, [](const auto& m) {
        // The store pointer is handed on unchecked, null included, so the search itself has to
        // deal with a missing store. That is why OnStore is not used here.
        DRFindNearestWaypoint(TheDSDatabase(), m.RequestID, m.OptionsHost, m.MapInstance, m.Position, m.View,
                              m.PixelDistance, m.Reply);
    });
}

void HandleFindSelectedIcon(CountedPtr<Message>& message) {
    Serve<DRFindSelectedIconMessage>(message, [](const auto& m) {
        // As with waypoints, the pointer may be null and the search has to answer for that case
        // too.
        DRFindNearestIcon(TheDSDatabase(), m.RequestID, m.OptionsHost, m.MapInstance, m.Position, m.View,
                          m.PixelDistance, m.Reply);
    });
}

void HandleCreateRouteFromTrail(CountedPtr<Message>& message) {
    Serve<DRCreateRouteFromTrailMessage>(message, [](const auto& m) {
        // The lambdas capture by reference, which holds because OnStore calls one of them before
        // it returns. Without a store the trail gives an empty position list under the same
        // request id, so the asker can still match the answer to its request.
        OnStore([&](DSDatabase& store) { DRRouteFromTrail(store, m.RequestID, m.TrailNumber, m.Reply); },
                [&] { PostNew<DRRouteCreatedFromTrailMessage>(m.Reply, m.RequestID, DRPositionList{}); });
    });
}

void HandleGetRouteDistance(CountedPtr<Message>& message) {
    Serve<DRGetRouteDistanceMessage>(message, [](const auto& m) {
        // A missing store is told by the value kDRNoDistance in the usual answer message, not by a
        // separate error message.
        OnStore([&](DSDatabase& store) { DRComputeRouteLegs(store, m.RequestID, m.RouteNumber, m.Reply); },
                [&] { PostNew<DRRouteDistanceMessage>(m.Reply, m.RequestID, kDRNoDistance); });
    });
}

void HandleGetRouteLegDistance(CountedPtr<Message>& message) {
    Serve<DRGetRouteLegDistanceMessage>(message, [](const auto& m) {
        OnStore([&](DSDatabase& store) { DRComputeRouteLeg(store, m.RequestID, m.RouteNumber, m.LegIndex, m.Reply); },
                [&] { PostNew<DRRouteLegDistanceMessage>(m.Reply, m.RequestID, kDRNoDistance); });
    });
}

void HandleGetWaypointDistances(CountedPtr<Message>& message) {
    Serve<DRGetWaypointDistancesMessage>(message, [](const auto& m) {
        OnStore(
            [&](DSDatabase& store) {
                // The leg is the single object that DRSharedLeg() gives to all its callers, so its
                // contents must not be relied on across two calls of this handler.
                DRListWaypointsByDistance(store, DRSharedLeg(), m.RequestID, m.Position, m.MaxWaypoints, m.Reply);
            },
            [&] { PostNew<DRWaypointDistancesMessage>(m.Reply, m.RequestID, DRWaypointDistanceList{}); });
    });
}

void HandleCountRoutesUsingWaypoint(CountedPtr<Message>& message) {
    Serve<DRCountRoutesUsingWaypointRequest>(message, [](const auto& m) {
        // For the request classes the lambda fills the reply and returns the status, and
        // AnswerRequest does the answering; no handler of this group calls PostNew.
        AnswerRequest(m, [&](DRRoutesUsingWaypointCountMessage& reply) {
            DSDatabase* store = TheDSDatabase();
            // Without a store the status is 0 and NumRoutes keeps the value the reply was built
            // with.
            return store != nullptr ? DRCountRoutesWithWaypoint(*store, m.WaypointNumber, reply.NumRoutes) : 0u;
        });
    });
}

// Without a map database no library is open: nothing is found.
void HandleMapFeatureSearch(CountedPtr<Message>& message) {
    Serve<DRMapFeatureSearchMessage>(message, [](const auto& m) {
        // The fields are given by position, so their order must follow the declaration of
        // DRMapFeatureSearchRequest. Swapping two of the same type would still compile and search
        // for the wrong thing.
        DRMapFeatureSearchRequest request{m.RequestID, m.MajorCategory, m.MinorCategory, m.MatchMinor, m.Name,
                                          m.MatchName, m.Position,  m.MaxHits,   m.Reply};
        if (DBService* service = TheDBService()) {
            DRSearchMapFeatures(*service, request);
        } else {
            // This is a one-way message with no status to return, so an empty hit list under the
            // request's id is what tells the asker that nothing was found.
            PostNew<DRMapFeatureSearchResultMessage>(m.Reply, m.RequestID, DRMapFeatureHitList{});
        }
    });
}

void HandleCountNamedListEntries(CountedPtr<Message>& message) {
    Serve<DRCountNamedListEntriesRequest>(message, [](const auto& m) {
        AnswerRequest(m, [&](DRNamedListEntryCountMessage& reply) {
            DBService* service = TheDBService();
            // Zero is a valid status here: with no library open, NumEntries is simply left as the
            // reply was built.
            return service != nullptr
                       ? DRCountCategoryEntries(*service, m.MajorCategory, m.MinorCategory, m.MatchMinor, reply.NumEntries)
                       : 0u;
        });
    });
}

void HandleGetFirstNamedListEntry(CountedPtr<Message>& message) {
    Serve<DRGetFirstNamedListEntryRequest>(message, [](const auto& m) {
        AnswerRequest(m, [&](DRFirstNamedListEntryMessage& reply) {
            DBService* service = TheDBService();
            // The status without a database is 1 here, while the count above gives 0: a count can
            // be given for no libraries, but a first entry cannot.
            return service != nullptr
                       ? DRFindFirstCategoryEntry(*service, m.MajorCategory, m.MinorCategory, m.MatchMinor, reply.Entry)
                       : 1u;
        });
    });
}

void HandleGetNamedListOrdinal(CountedPtr<Message>& message) {
    Serve<DRGetNamedListOrdinalRequest>(message, [](const auto& m) {
        AnswerRequest(m, [&](DRNamedListOrdinalMessage& reply) {
            DBService* service = TheDBService();
            // Without a database the status is 0 and Ordinal is left untouched, so the status
            // alone does not tell that the entry was located.
            return service != nullptr ? DRCategoryEntryOrdinal(*service, m.MajorCategory, m.MinorCategory, m.MatchMinor,
                                                               m.Entry, reply.Ordinal)
                                      : 0u;
        });
    });
}

// A request over the map libraries: run(service, request, reply) gives the
// status; without a map database no library is open, which answers
// `no_libraries` with every result empty.
template <typename Request, auto Run, uint32_t NoLibraries>
void HandleMapRequest(CountedPtr<Message>& message) {
    // Run and NoLibraries are template arguments, so each instantiation is a plain function
    // without state whose address fits a MessageHandler table entry. A function that takes them as
    // parameters could not be put there.
    Serve<Request>(message, [](const Request& m) {
        // In a request class Reply is a type, the class of the answer. In the one-way messages
        // m.Reply is a member, the address to post to. The two must not be mixed up when a handler
        // is moved from one group to the other.
        AnswerRequest(m, [&](typename Request::Reply& reply) -> uint32_t {
            DBService* service = TheDBService();
            return service != nullptr ? Run(*service, m, reply) : NoLibraries;
        });
    });
}

// Makes the six adapters of one index by pasting its letter into the names: for A, kIndexACount
// unpacks a DRGetIndexACountRequest, calls DRIndexACount and lets it fill a DRIndexACountMessage.
// Each adapter has the signature that HandleMapRequest expects of Run. The Name adapter is the one
// whose function is called differently, DRIndexAFind. A further index needs messages and functions
// that follow the same naming.
#define QP_DR_INDEX_HANDLERS(X, KeyKind)                                                                              \
    constexpr auto kIndex##X##Count = [](DBService& s, const DRGetIndex##X##CountRequest&,                            \
                                         DRIndex##X##CountMessage& r) { return DRIndex##X##Count(s, r.NumEntries); };  \
    constexpr auto kIndex##X##First = [](DBService& s, const DRGetIndex##X##FirstRequest&,                            \
                                         DRIndex##X##FirstMessage& r) { return DRIndex##X##First(s, r.Entry); };       \
    constexpr auto kIndex##X##Ordinal = [](DBService& s, const DRGetIndex##X##OrdinalRequest& m,                      \
                                           DRIndex##X##OrdinalMessage& r) {                                          \
        return DRIndex##X##Ordinal(s, m.Entry, r.Ordinal);                                                            \
    };                                                                                                                \
    constexpr auto kIndex##X##Step = [](DBService& s, const DRStepIndex##X##Request& m, DRIndex##X##StepMessage& r) { \
        return DRIndex##X##Step(s, m.Up, m.From, m.CursorCell, r.Entry);                                              \
    };                                                                                                                \
    constexpr auto kIndex##X##Page = [](DBService& s, const DRGetIndex##X##PageRequest& m,                            \
                                        DRIndex##X##PageMessage& r) {                                                 \
        return DRIndex##X##Page(s, m.Around, m.RowsWanted, m.EntryRow, r.Rows, r.RowCount, r.RowOfEntry);              \
    };                                                                                                                \
    constexpr auto kIndex##X##Name = [](DBService& s, const DRFindIndex##X##NameRequest& m,                           \
                                        DRIndex##X##NameMessage& r) { return DRIndex##X##Find(s, m.Key, r.Entry); };

// The three uses give 18 adapters, which fill request entries 7 to 24: six for A, then six for B,
// then six for C.
QP_DR_INDEX_HANDLERS(A, DRIndexKey)
QP_DR_INDEX_HANDLERS(B, DRCompoundIndexKey)
QP_DR_INDEX_HANDLERS(C, DRIndexKey)

constexpr auto kNextNamedListEntry = [](DBService& s, const DRFindNextNamedListEntryRequest& m,
                                        DRNextNamedListEntryMessage& r) {
    return DRFindNextNamedList(s, m.MajorCategory, m.MinorCategory, m.MatchMinor, m.Up, m.From, m.CursorCell, r.Entry);
};
constexpr auto kNamedListPage = [](DBService& s, const DRGetNamedListPageRequest& m, DRNamedListPageMessage& r) {
    // Rows, RowCount and RowOfEntry are all output arguments and belong together: the page is
    // described by the three of them, not by the rows alone.
    return DRBuildNamedListResult(s, m.MajorCategory, m.MinorCategory, m.MatchMinor, m.Around, m.RowsWanted,
                                  m.EntryRow, r.Rows, r.RowCount, r.RowOfEntry);
};
constexpr auto kNamedFeature = [](DBService& s, const DRFindNamedFeatureRequest& m, DRNamedFeatureMessage& r) {
    return DRFindFeatureByName(s, m.Position, m.Name, r.Feature);
};
constexpr auto kFeaturesOfName = [](DBService& s, const DRListFeaturesOfNameRequest& m, DRFeaturesOfNameMessage& r) {
    return DRListAddressPoints(s, m.Name, r.Features);
};
constexpr auto kNameAtPosition = [](DBService& s, const DRGetNameAtPositionRequest& m, DRNameAtPositionMessage& r) {
    return DRStreetNameAtPosition(s, m.Position, r.Name);
};
constexpr auto kNearestFeature = [](DBService& s, const DRFindNearestFeatureRequest& m, DRNearestFeatureMessage& r) {
    // The lookup knows nothing of messages and answers in a struct of its own, so the fields are
    // carried over one by one. A field added to DRNearestAddress reaches the asker only when it is
    // copied here too.
    DRNearestAddress answer;
    const uint32_t status = DRNearestAddressPoint(s, m.Position, m.UseHeading, m.Heading, m.Name, answer);
    // Copied whatever the status is. When no library has the name, the answer is empty and so is
    // the reply, and the status of 1 tells the reason.
    r.Feature = answer.key;
    r.Text1 = answer.text1;
    r.Text2 = answer.text2;
    r.Number = answer.number;
    r.AgainstOrder = answer.against;
    return status;
};
constexpr auto kFollowingFeatures = [](DBService& s, const DRListFollowingFeaturesRequest& m,
                                       DRFollowingFeaturesMessage& r) {
    return DRCollectFollowingFeatures(s, m.Feature, m.Before, m.After, r.Features, r.Place, r.Total);
};

void HandleGetFeatureDetails(CountedPtr<Message>& message) {
    // The service may be null and is passed on as it is: DRDescribeAddressPoint takes a pointer
    // and posts exactly one answer of kind 58, so no separate branch is needed here.
    Serve<DRGetFeatureDetailsMessage>(
        message, [](const auto& m) { DRDescribeAddressPoint(TheDBService(), m.RequestID, m.Feature, m.Reply); });
}

void HandleSearchByTexts(CountedPtr<Message>& message) {
    Serve<DRSearchByTextsMessage>(message, [](const auto& m) {
        // Like the searches by name and by number below, this one gets the possibly null service
        // and the reply address, so answering without a map database is left to it.
        DRFindLineCrossings(TheDBService(), m.RequestID, m.FirstName, m.SecondName, m.Filter, m.Reply);
    });
}

void HandleSearchByName(CountedPtr<Message>& message) {
    Serve<DRSearchByNameMessage>(
        message, [](const auto& m) { DRFindLinesByName(TheDBService(), m.RequestID, m.Name, m.Filter, m.Reply); });
}

void HandleSearchByNumber(CountedPtr<Message>& message) {
    Serve<DRSearchByNumberMessage>(message, [](const auto& m) {
        DRFindAddress(TheDBService(), m.RequestID, m.Number, m.Name, m.Place, m.Reply);
    });
}

void HandleGetFeatureKey(CountedPtr<Message>& message) {
    // The way back from the shared resource to its key. Here m.Feature is a resource handle, while
    // in HandleGetFeatureDetails the field of that name is a key.
    Serve<DRGetFeatureKeyMessage>(
        message, [](const auto& m) { DRKeyOfAddressPoint(TheDBService(), m.RequestID, m.Feature, m.Reply); });
}

void HandleBuildSelectionList(CountedPtr<Message>& message) {
    Serve<DRBuildSelectionListMessage>(message, [](const auto& m) {
        if (DBService* service = TheDBService()) {
            DRBuildSelection(*service, m.MajorCategory, m.MinorCategory, m.MatchMinor, m.KeyName, m.WindowSize,
                             m.SelectedIndex, m.Reply);
        } else {
            // The answer for a missing database is a finished, empty list with no entry selected,
            // so the asker need not wait for more.
            PostNew<DRSelectionListMessage>(m.Reply, kDRSelectionComplete, DRNamedListHitList{}, uint16_t{0},
                                            kDRNoSelection);
            // A cancel leaves 1 in this flag and no build runs in this branch to deal with it. It
            // is reset so that an old cancel is not carried over to a later list.
            SelectionAbortFlag().store(0);
        }
    });
}

void HandleExtendSelectionList(CountedPtr<Message>& message) {
    Serve<DRExtendSelectionListRequest>(message, [](const auto& m) {
        AnswerRequest(m, [&](DRExtendedSelectionListMessage& reply) {
            DBService* service = TheDBService();
            if (service == nullptr) {
                // Without libraries the selection stays where it was: a request with Selection 7
                // and Amount 3 gets 7 back. Leaving this out would hand the asker the reply's
                // initial value as its new selection.
                reply.NewSelection = m.Selection;
                // The lambda has no declared return type, so both returns must have the same type;
                // a plain 0 would be an int and would not compile beside the unsigned status.
                return 0u;
            }
            return DRExtendSelection(*service, m.MajorCategory, m.MinorCategory, m.MatchMinor, m.Selection, m.Amount,
                                     reply.NewSelection, reply.Moved);
        });
    });
}

void HandleSetReport1Value(CountedPtr<Message>& message) {
    // Only the latest value is kept, and the sender gets no answer.
    Serve<DRSetReport1ValueMessage>(message, [](const auto& m) { DRReport1Value().store(m.Value); });
}
void HandleSetReport2Value(CountedPtr<Message>& message) {
    Serve<DRSetReport2ValueMessage>(message, [](const auto& m) { DRReport2Value().store(m.Value); });
}
void HandleCancelSelection(CountedPtr<Message>&) {
    // The message is not looked at, not even its class, so whatever arrives under this id cancels.
    // The same holds for the two cancel handlers that follow.
    DRAbortSelection();
}
void HandleCancelFeatureSearch(CountedPtr<Message>&) {
    DRAbortFeatureSearch();
}
void HandleCancelFind(CountedPtr<Message>&) {
    DRAbortFind();
}
// Kinds 69 and 72 are accepted and produce nothing.
void HandleAccepted(CountedPtr<Message>&) {}

// Builds the table of one-way kinds, indexed by the kind itself: kind 54 is entry 54. The order of
// the assignments has no meaning. Because the result is a compile-time constant, an index beyond
// kDROneWayCount stops the build.
constexpr auto MakeOneWayHandlers() {
    struct Table {
        // A function cannot return a bare array, hence the struct around it. The initializer sets
        // the entries to null, and those not assigned below stay so, which DRDispatch takes as a
        // message to drop.
        MessageHandler entries[kDROneWayCount] = {};
    } table;
    table.entries[13] = &HandleSaveUserData;
    table.entries[16] = &HandleLoadUserData;
    table.entries[0] = &HandleFindSelectedMapFeature;
    table.entries[2] = &HandleFindSelectedWaypoint;
    table.entries[4] = &HandleFindSelectedIcon;
    table.entries[7] = &HandleGetRouteDistance;
    table.entries[9] = &HandleGetRouteLegDistance;
    table.entries[17] = &HandleCreateRouteFromTrail;
    table.entries[19] = &HandleGetWaypointDistances;
    table.entries[21] = &HandleMapFeatureSearch;
    table.entries[35] = &HandleSearchByTexts;
    table.entries[37] = &HandleSearchByName;
    table.entries[45] = &HandleSearchByNumber;
    table.entries[54] = &HandleGetFeatureDetails;
    table.entries[57] = &HandleGetFeatureKey;
    table.entries[61] = &HandleSaveNamedUserData;
    table.entries[64] = &HandleBuildSelectionList;
    table.entries[62] = &HandleLoadNamedUserData;
    table.entries[66] = &HandleCancelSelection;
    table.entries[67] = &HandleCancelFeatureSearch;
    table.entries[68] = &HandleCancelFind;
    table.entries[69] = &HandleAccepted;
    table.entries[71] = &HandleSetReport1Value;
    table.entries[74] = &HandleSetReport2Value;
    table.entries[72] = &HandleAccepted;
    return table;
}

// Builds the table of requests, which are numbered from 10000: request 10025, the points of a
// street name, is entry 25. An entry must therefore keep its place, since moving it would change
// the id it serves.
constexpr auto MakeRequestHandlers() {
    struct Table {
        MessageHandler entries[kDRRequestCount] = {};
    } table;
    table.entries[0] = &HandleCountRoutesUsingWaypoint;
    table.entries[1] = &HandleCountNamedListEntries;
    table.entries[2] = &HandleGetFirstNamedListEntry;
    table.entries[3] = &HandleGetNamedListOrdinal;
    // The last argument is the status given when no map database exists. It has to be a value the
    // asker already knows from the function named beside it.
    table.entries[4] = &HandleMapRequest<DRFindNextNamedListEntryRequest, kNextNamedListEntry, kDRNameSearchNone>;
    table.entries[5] = &HandleMapRequest<DRGetNamedListPageRequest, kNamedListPage, kDRNameSearchNone>;
    table.entries[6] = &HandleMapRequest<DRFindNamedFeatureRequest, kNamedFeature, kDRNameSearchNone>;
    // For each index the count is the one request that answers kDRIndexDone without libraries; the
    // other five answer kDRIndexNone, because there is no entry to give.
    table.entries[7] = &HandleMapRequest<DRGetIndexACountRequest, kIndexACount, kDRIndexDone>;
    table.entries[8] = &HandleMapRequest<DRGetIndexAFirstRequest, kIndexAFirst, kDRIndexNone>;
    table.entries[9] = &HandleMapRequest<DRGetIndexAOrdinalRequest, kIndexAOrdinal, kDRIndexNone>;
    table.entries[10] = &HandleMapRequest<DRStepIndexARequest, kIndexAStep, kDRIndexNone>;
    table.entries[11] = &HandleMapRequest<DRGetIndexAPageRequest, kIndexAPage, kDRIndexNone>;
    table.entries[12] = &HandleMapRequest<DRFindIndexANameRequest, kIndexAName, kDRIndexNone>;
    table.entries[13] = &HandleMapRequest<DRGetIndexBCountRequest, kIndexBCount, kDRIndexDone>;
    table.entries[14] = &HandleMapRequest<DRGetIndexBFirstRequest, kIndexBFirst, kDRIndexNone>;
    table.entries[15] = &HandleMapRequest<DRGetIndexBOrdinalRequest, kIndexBOrdinal, kDRIndexNone>;
    table.entries[16] = &HandleMapRequest<DRStepIndexBRequest, kIndexBStep, kDRIndexNone>;
    table.entries[17] = &HandleMapRequest<DRGetIndexBPageRequest, kIndexBPage, kDRIndexNone>;
    table.entries[18] = &HandleMapRequest<DRFindIndexBNameRequest, kIndexBName, kDRIndexNone>;
    table.entries[19] = &HandleMapRequest<DRGetIndexCCountRequest, kIndexCCount, kDRIndexDone>;
    table.entries[20] = &HandleMapRequest<DRGetIndexCFirstRequest, kIndexCFirst, kDRIndexNone>;
    table.entries[21] = &HandleMapRequest<DRGetIndexCOrdinalRequest, kIndexCOrdinal, kDRIndexNone>;
    table.entries[22] = &HandleMapRequest<DRStepIndexCRequest, kIndexCStep, kDRIndexNone>;
    table.entries[23] = &HandleMapRequest<DRGetIndexCPageRequest, kIndexCPage, kDRIndexNone>;
    table.entries[24] = &HandleMapRequest<DRFindIndexCNameRequest, kIndexCName, kDRIndexNone>;
    // kDRAddressFound is 0, the status DRListAddressPoints always returns. An asker therefore sees
    // missing libraries as an empty list, not as an error.
    table.entries[25] = &HandleMapRequest<DRListFeaturesOfNameRequest, kFeaturesOfName, kDRAddressFound>;
    table.entries[26] = &HandleMapRequest<DRGetNameAtPositionRequest, kNameAtPosition, kDRAddressNoName>;
    // Status 1, as for a name that no library has. Status 2 would claim that the name exists and
    // only lacks a point.
    table.entries[27] = &HandleMapRequest<DRFindNearestFeatureRequest, kNearestFeature, kDRAddressNoName>;
    table.entries[28] = &HandleMapRequest<DRListFollowingFeaturesRequest, kFollowingFeatures, kDRFollowingBadKey>;
    // Has a handler of its own because HandleMapRequest can give only a status when there is no
    // database, while this request must also copy the old selection into the reply.
    table.entries[29] = &HandleExtendSelectionList;
    return table;
}

// Both tables are constants worked out at compile time, so they are complete before any task runs
// and need no lock.
constexpr auto kOneWay = MakeOneWayHandlers();
constexpr auto kRequests = MakeRequestHandlers();

}  // namespace

// The static lives inside the function, so it exists from the first call on, whichever source file
// makes it. The reference lets all callers share one flag, and the atomic lets one thread set it
// while another reads it.
std::atomic<uint8_t>& FindAbortFlag() {
    static std::atomic<uint8_t> flag{0};
    return flag;
}
// Separate from the find and selection flags, so cancelling one sort of search leaves the other
// two alone.
std::atomic<uint8_t>& FeatureSearchAbortFlag() {
    static std::atomic<uint8_t> flag{0};
    return flag;
}
std::atomic<uint8_t>& SelectionAbortFlag() {
    static std::atomic<uint8_t> flag{0};
    return flag;
}
// Reads 0 until the first DRSetReport1ValueMessage has been served.
std::atomic<uint16_t>& DRReport1Value() {
    static std::atomic<uint16_t> value{0};
    return value;
}
std::atomic<uint16_t>& DRReport2Value() {
    static std::atomic<uint16_t> value{0};
    return value;
}

// One leg for the whole program, handed out by reference. The language guards its construction,
// but there is no lock for later use, so two threads must not work on it at the same time.
GreatCircleLeg& DRSharedLeg() {
    static GreatCircleLeg leg;
    return leg;
}

// Does no more than store into an atomic, so it can be called from another thread while the task
// is busy. It neither waits for a search to stop nor tells whether one was running.
void DRAbortSelection() {
    SelectionAbortFlag().store(1);
}
void DRAbortFeatureSearch() {
    FeatureSearchAbortFlag().store(1);
}
void DRAbortFind() {
    FindAbortFlag().store(1);
}

void DRDispatch(CountedPtr<Message>& message) {
    // The null test must come first, as the module is read through the pointer. Ids have a meaning
    // only within their module, so a message of another module must not reach the tables.
    if (!message || message->module != kDRModule) {
        return;
    }
    // One lookup serves both numberings: 54 leads to the one-way table, 10025 to entry 25 of the
    // requests.
    const MessageHandler handler = CatalogueEntryOf(message->id, kOneWay.entries, kRequests.entries);
    // Null stands for an id without a handler; the message is then dropped without an answer.
    if (handler != nullptr) {
        handler(message);
    }
}

int32_t DRTaskMain(int32_t) {
    // Declared before the registration and outside its block, because the address given to the
    // directory refers to this mailbox, which must live as long as the loop serves it.
    Mailbox mailbox;
    {
        // The client is needed only to register and is gone before the loop starts. The result is
        // deliberately discarded, so the task goes on to serve its mailbox even when the
        // registration fails.
        DirectoryClient directory(DirectoryAddressOf({}));
        (void)directory.DirectoryRegisterComponent(kDRModule, kProviderPriority, MailboxAddress(mailbox),
                                                   {kDataSearchVersionMajor, 0, 0});
    }
    for (;;) {
        const int32_t result = MailboxWait(mailbox, -1, {});
        // Has to be tested before the check for other results below: a nonzero result that ends
        // the serving would there only lead back to another wait, and the task would never return.
        if (ServingEnds(result)) {
            return 0;
        }
        // Made anew in each turn, so this reference to the message is released before the next
        // wait and an idle task holds on to no message.
        CountedPtr<Message> message;
        // The mailbox is read only after a wait that gave 0. A failed wait or take skips the turn
        // and does not end the task.
        if (result != 0 || MailboxTake(mailbox, message) != 0) {
            continue;
        }
        // Messages are served one after the other on this thread, so a long search holds up
        // everything queued behind it.
        DRDispatch(message);
    }
}

void DRModuleLoad() {
    // The dispatch tables need no set-up here, being constants; the registration with the
    // directory is left to DRTaskMain, which owns the mailbox.
    SetTaskEntry(kDataSearchTask, &DRTaskMain);
    InstallMapTextHooks(true);
}

}  // namespace qp
