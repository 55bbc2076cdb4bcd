// A test host that is a small unit: it serves the test, sonar, GPS, keys,
// navigation, menu, serial test and window framework modules with fixed
// answers, notes every one-way message it receives, and answers each
// subscription at once with one notice (or a pair) to the subscriber. The
// satellite notice reports as many visible satellites as the subscription's
// RequestID says, so that a test can send a count beyond what a notice carries.
// Commands beside the test host's own:
//   log     ok <notes separated by ";">   the one-way messages received so far
//   clear   ok                            forgets them
//   quiet   ok                            from now on takes requests and
//                                         never answers them
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "control/clients/gp_client.h"
#include "control/clients/ky_client.h"
#include "control/clients/ms_client.h"
#include "control/clients/nv_client.h"
#include "control/clients/se_client.h"
#include "control/clients/sn_client.h"
#include "control/clients/te_client.h"
#include "control/clients/wf_client.h"
#include "control/runtime/directory/component_directory.h"
#include "control/runtime/directory/directory_client.h"
#include "control/runtime/messaging/message_router.h"
#include "control/runtime/messaging/serve_mailbox.h"
#include "control/runtime/messaging/task_launcher.h"
#include "testsupport/test_host/test_host.h"

namespace qp {
namespace {

// Guards the log, the quiet flag and the held requests, which the mailbox handler and the command
// handler share.
std::mutex g_mutex;
std::vector<std::string> g_log;
// Once set it stays set, as no command here clears it; a test that needs answers again needs a new
// host.
bool g_quiet = false;
// Requests of a quiet unit, held: one let go unanswered would be answered for
// us.
std::vector<CountedPtr<Message>> g_held;

// Takes the mutex itself. std::mutex can't be locked twice by one thread, so no caller may hold it
// already.
void Note(const std::string& line) {
    std::lock_guard lock(g_mutex);
    g_log.push_back(line);
}

// Numbers are written without padding, so a test must expect "2004-6-15 12:30:0" rather than
// two-digit fields.
std::string Text(const DateTime& t) {
    std::ostringstream out;
    out << t.year << "-" << t.month << "-" << t.day << " " << t.hour << ":" << t.minute << ":" << t.second;
    return out.str();
}

// Runs fn and returns true if the message is of the given class, otherwise returns false without
// calling it. Joined by ||, such calls form a chain that stops at the first match. A dynamic_cast
// also accepts derived classes, so a derived class would have to stand before its base in a chain.
template <typename Class, typename Fn>
bool If(const Message& message, Fn fn) {
    if (const auto* m = dynamic_cast<const Class*>(&message)) {
        fn(*m);
        return true;
    }
    return false;
}

// The result of the post is dropped, so a notice that can't be delivered leaves no trace in the
// log.
template <typename Class>
void Send(const MessageAddress& to, CountedPtr<Class> notice) {
    (void)MessagePost(to, std::move(notice), 1000);
}

// The one-way messages whose fields a test looks at, one note each.
bool NotePost(const Message& m) {
    // The text is built up before the class is known, and it is logged only if one of the classes
    // below matches.
    std::ostringstream o;
    // A note starts with the module's letters and the message id without a space between them; the
    // fields follow, each after a space.
    o << (m.module == kTEModule   ? "TE"
          : m.module == kSNModule ? "SN"
          : m.module == kGPModule ? "GP"
          : m.module == kKYModule ? "KY"
          : m.module == kNVModule ? "NV"
          : m.module == kMSModule ? "MS"
                                  : "??")
      << m.id;
    // The first match writes its fields and ends the chain. Messages without fields of interest
    // have an empty lambda, so that their prefix alone is logged. One-byte fields go through
    // int{}, since a stream would write them as characters. Floating-point fields get the stream's
    // default of six significant digits, which limits the values a test can compare exactly.
    const bool known =
        If<TEDisplayTestMessage>(m, [&](const auto& x) { o << " " << x.DisplayPattern; }) ||
        If<TEAudioTestMessage>(m, [&](const auto& x) { o << " " << int{x.On}; }) ||
        If<TEPowerOffMessage>(m, [](const auto&) {}) || If<TEResetMessage>(m, [](const auto&) {}) ||
        If<SNSetSonarTestModeMessage>(m, [&](const auto& x) { o << " " << int{x.Enable}; }) ||
        If<SNConfigureSonarPingMessage>(m,
                                        [&](const auto& x) {
                                            // The order here is the order a test reads the numbers
                                            // in: two flags, three ping settings, then the four
                                            // numbered values.
                                            o << " " << int{x.Enable} << " " << int{x.Use50KHz} << " " << x.PingWidth
                                              << " " << x.PingPeriod << " " << x.PingVoltage << " " << x.Value6 << " "
                                              << x.Value7 << " " << x.Value8 << " " << x.Value9;
                                        }) ||
        If<SNSetSonarColorModeMessage>(m, [&](const auto& x) { o << " " << x.Mode; }) ||
        If<SNSetUserSonarColorModeTableMessage>(
            m,
            [&](const auto& x) {
                // The three values that stand outside the entries come first, then the chosen
                // entries.
                const SNColorTable& t = x.Table;
                o << " " << t.BlacklineWidth << " " << t.BlacklineColor << " " << t.NoEchoColor;
                // Entries 0 and 255 stand for the whole table, each written as R/G/B. A difference
                // in an entry between them doesn't show in the note.
                for (const size_t i : {size_t{0}, size_t{255}}) {
                    o << " " << int{t.Entries[i].R} << "/" << int{t.Entries[i].G} << "/" << int{t.Entries[i].B};
                }
            }) ||
        If<SNCancelDepthUpdateMessage>(m, [&](const auto& x) { o << " " << x.RequestID; }) ||
        If<SNCancelTemperatureUpdateMessage>(m, [&](const auto& x) { o << " " << x.RequestID; }) ||
        If<SNCancelSpeedUpdateMessage>(m, [&](const auto& x) { o << " " << x.RequestID; }) ||
        If<SNCancelRangeCellUpdateMessage>(m, [&](const auto& x) { o << " " << x.RequestID; }) ||
        If<GPInitializeMessage>(m,
                                [&](const auto& x) {
                                    // Position, altitude, the flag and then the time. The time
                                    // itself contains a space, so splitting the note at spaces
                                    // gives the date and the clock as two words.
                                    o << " " << x.Position.RLat << " " << x.Position.RLon << " " << x.Altitude << " "
                                      << int{x.TimeValid} << " " << Text(x.UTCTime);
                                }) ||
        If<GPSetLocalTimeMessage>(m, [&](const auto& x) { o << " " << Text(x.LocalTime); }) ||
        If<GPAutoSearchMessage>(m, [](const auto&) {}) ||
        If<GPSetPinningMessage>(m, [&](const auto& x) { o << " " << int{x.PinningOn}; }) ||
        If<GPCancelTimeUpdateMessage>(m, [&](const auto& x) { o << " " << x.RequestID; }) ||
        If<GPCancelGPSUpdateMessage>(m, [&](const auto& x) { o << " " << x.RequestID; }) ||
        If<GPCancelSatUpdateMessage>(m, [&](const auto& x) { o << " " << x.RequestID; }) ||
        If<GPCancelDGPSStatusUpdateMessage>(m, [&](const auto& x) { o << " " << x.RequestID; }) ||
        If<KYCancelKeyUpdateMessage>(m, [&](const auto& x) { o << " " << x.RequestID; }) ||
        If<NVCancelNavUpdateMessage>(m, [&](const auto& x) { o << " " << x.RequestID; }) ||
        If<MSOpenMenuMessage>(m, [&](const auto& x) { o << " " << x.Group; }) ||
        If<MSEmptyContextMenuMessage>(m, [](const auto&) {});
    // A message of another class leaves no note, so a test can't learn from the log that it
    // arrived.
    if (known) {
        Note(o.str());
    }
    return known;
}

// The fix shared by the GPS and navigation notices. AltitudeValid and SimulatorOn aren't set here
// and keep the record's defaults, although an altitude is given.
GPSFixRecord SampleFix() {
    GPSFixRecord fix;
    fix.PositionValid = 1;
    fix.DGPSUsed = 1;
    fix.Position = {0.5, -1.25};
    fix.Altitude = 100.5;
    fix.Speed = 2.5;
    fix.Track = 3.5;
    fix.PositionError = 4.5;
    return fix;
}

// Each subscription answered at once.
bool AnswerSubscription(const Message& m) {
    // Sends the notice to the address named in the subscription, with the subscription's own
    // RequestID, so that a test can match the two. It is sent once per subscription; nothing here
    // repeats it or remembers the subscriber, and a cancel message is merely logged.
    return If<GPRequestTimeUpdateMessage>(
               m,
               [](const auto& x) {
                   // The times are 03:04:05 and 13:04:05 on 2 January 2004. The fields of the
                   // first all differ, so a mixed-up pair would show, and the second is ten hours
                   // later, so the two times can't be taken for each other.
                   Send(x.Subscriber, NewMessage<GPTimeUpdateMessage>(x.RequestID, DateTime{5, 4, 3, 2, 1, 2004},
                                                                      DateTime{5, 4, 13, 2, 1, 2004}));
               }) ||
           If<GPRequestGPSUpdateMessage>(
               m,
               [](const auto& x) { Send(x.Subscriber, NewMessage<GPGPSUpdateMessage>(x.RequestID, SampleFix())); }) ||
           If<GPRequestSatUpdateMessage>(m,
                                         [](const auto& x) {
                                             // Built by hand rather than through NewMessage,
                                             // because its arrays are filled entry by entry.
                                             CountedPtr<GPSatUpdateMessage> n = CountedNew<GPSatUpdateMessage>();
                                             n->RequestID = x.RequestID;
                                             for (size_t i = 0; i < n->Channels.size(); ++i) {
                                                 // The second field alternates and the last two grow
                                                 // with the index: channel 1 gets {1, 1, 0, 2, 41}.
                                                 n->Channels[i] = {1, static_cast<uint8_t>(i % 2), 0,
                                                                   static_cast<uint16_t>(i + 1),
                                                                   static_cast<uint16_t>(40 + i)};
                                             }
                                             n->GDOP = 1.5f;
                                             n->PDOP = 2.5f;
                                             n->HDOP = 3.5f;
                                             n->VDOP = 4.5f;
                                             n->TDOP = 5.5f;
                                             // The count follows the RequestID while the array
                                             // keeps its fixed size. With RequestID 13 the notice
                                             // claims 13 satellites but still carries no more
                                             // entries than before.
                                             n->NumVisibleSatellites = x.RequestID;
                                             for (size_t i = 0; i < n->Satellites.size(); ++i) {
                                                 // Satellite 3 becomes {103, 30.0, 3.0}, so an event
                                                 // can be traced back to its index.
                                                 n->Satellites[i] = {static_cast<uint16_t>(100 + i), 10.0 * i, 1.0 * i};
                                             }
                                             Send(x.Subscriber, n);
                                         }) ||
           If<GPRequestDGPSStatusUpdateMessage>(
               m,
               [](const auto& x) {
                   // 0x00012345 needs more than 16 bits; an argument that takes the low half shows
                   // 0x2345, which is 9029. The 65535 reads as -1 once it is signed.
                   Send(x.Subscriber, NewMessage<GPDGPSStatusUpdateMessage>(
                                          x.RequestID, uint32_t{0x00012345}, uint8_t{1}, uint16_t{7}, uint16_t{65535},
                                          uint16_t{3}, uint16_t{4}, uint16_t{200}, 314.5f));
               }) ||
           If<KYRequestKeyUpdateMessage>(m,
                                         [](const auto& x) {
                                             // The key goes down before it comes up, both with the
                                             // same key value, 18 in decimal. A test may rely on
                                             // this order.
                                             Send(x.Subscriber, NewMessage<KYKeyDownMessage>(x.RequestID, 0x12));
                                             Send(x.Subscriber, NewMessage<KYKeyUpMessage>(x.RequestID, 0x12));
                                         }) ||
           If<NVRequestNavUpdateMessage>(
               m,
               [](const auto& x) {
                   NVNavRecord nav;
                   nav.Fix = SampleFix();
                   nav.NavCalculationOn = 1;
                   nav.DistanceToGo = 1000.0;
                   // Only the top bit is set, so as a signed 32-bit number this is the lowest
                   // value, -2147483648.
                   nav.EstimatedTimeEnroute = 0x80000000u;
                   Send(x.Subscriber,
                        NewMessage<NVNavUpdateMessage>(x.RequestID, nav, RPosition{0.1, 0.2}, RPosition{0.3, 0.4}));
               }) ||
           If<SNRequestDepthUpdateMessage>(
               m,
               [](const auto& x) {
                   // The values after the first flag are there to be left out: the depth event
                   // carries just the request, the 3.5 and its flag.
                   Send(x.Subscriber,
                        NewMessage<SNDepthNoticeMessage>(x.RequestID, 3.5f, uint8_t{1}, 9.0f, uint8_t{1}, uint8_t{1}));
               }) ||
           If<SNRequestTemperatureUpdateMessage>(
               m,
               [](const auto& x) {
                   // The middle flag is 0 while its value is still 11.5, so that a test sees value
                   // and flag passed on independently.
                   Send(x.Subscriber, NewMessage<SNTemperatureNoticeMessage>(x.RequestID, 10.5f, uint8_t{1}, 11.5f,
                                                                             uint8_t{0}, 12.5f, uint8_t{1}));
               }) ||
           If<SNRequestSpeedUpdateMessage>(m,
                                           [](const auto& x) {
                                               Send(x.Subscriber,
                                                    NewMessage<SNSpeedNoticeMessage>(x.RequestID, 4.25f, uint8_t{1}));
                                           }) ||
           If<SNRequestRangeCellUpdateMessage>(m, [](const auto& x) {
               SNRangeCells cells;
               cells.UpperLimit = 1.5f;
               cells.LowerLimit = 30.0f;
               cells.TableIs50kHz = 1;
               // At most five cells, or fewer if the subscriber asks for fewer. The minimum is
               // taken while the number is still unsigned: a request for 65535 gives 5, whereas
               // converting it to int16_t first would give -1.
               cells.CellCount = static_cast<int16_t>(std::min<uint16_t>(x.MaxRangeCellsPerUpdate, 5));
               for (int16_t i = 0; i < cells.CellCount; ++i) {
                   // Cells count up from 250, so a limit of 3 gives 250, 251, 252. With five cells
                   // the last is 254, which still fits a byte.
                   cells.RangeCells.push_back(static_cast<uint8_t>(250 + i));
               }
               Send(x.Subscriber, NewMessage<SNRangeCellNoticeMessage>(x.RequestID, cells));
           });
}

// Recognizes the requests that expect a reply. In each case the lambda given to AnswerRequest
// fills in the reply's fields, and its return value is the status. False means that the message is
// none of these and the caller should try the next chain.
bool AnswerUnitRequest(const Message& m) {
    return If<TERAMTestRequest>(m,
                                [](const auto& r) {
                                    AnswerRequest(r, [](TERAMTestReply& reply) {
                                        // The failure is told through the fields while the status
                                        // stays 0, so a test can see that the reply is read and
                                        // not the status alone. The GPS test and the self test
                                        // below do the opposite: they leave the reply alone and
                                        // return 7 and 3.
                                        reply.AddressLinesFailed = 1;
                                        reply.FailedDeviceIndex = 3;
                                        return 0;
                                    });
                                }) ||
           If<TEGPSTestRequest>(m, [](const auto& r) { AnswerRequest(r, [](auto&) { return 7; }); }) ||
           If<TEGetProductInfoRequest>(m,
                                       [](const auto& r) {
                                           AnswerRequest(r, [](TEProductInfoReply& reply) {
                                               reply.ProductName = CellStringFromText("Unit-B2", -1);
                                               reply.ProductID = 310;
                                               // Above the signed range on purpose of the
                                               // conversion: as a signed 32-bit number it reads as
                                               // -2147483647.
                                               reply.ProjectID = 0x80000001u;
                                               // Two of the parts exceed a signed 16-bit number;
                                               // converted to one, 40000 reads as -25536 and 65535
                                               // as -1.
                                               reply.Version = {40000, 2, 65535};
                                               reply.Timestamp = CellStringFromText("2006-01-02", -1);
                                               return 0;
                                           });
                                       }) ||
           If<TEWaitForIdleRequest>(m, [](const auto& r) { AnswerRequest(r, [](auto&) { return 0; }); }) ||
           If<TEGetSerialNumberRequest>(m,
                                        [](const auto& r) {
                                            AnswerRequest(r, [](TESerialNumberReply& reply) {
                                                reply.SerialNumberText = CellStringFromText("SN-4711", -1);
                                                return 0;
                                            });
                                        }) ||
           If<TEGetPowerSupplyVoltageRequest>(m,
                                              [](const auto& r) {
                                                  AnswerRequest(r, [](TEPowerSupplyVoltageReply& reply) {
                                                      // 12.9 has no exact binary form. Widened to double
                                                      // the float is about 12.8999996, so it must be
                                                      // compared as a float or with a tolerance.
                                                      reply.Voltage = 12.9f;
                                                      return 0;
                                                  });
                                              }) ||
           If<TESelfTestRequest>(m, [](const auto& r) { AnswerRequest(r, [](auto&) { return 3; }); }) ||
           If<TEGetThermistorTemperatureRequest>(m,
                                                 [](const auto& r) {
                                                     AnswerRequest(r, [](TEThermistorTemperatureReply& reply) {
                                                         // Exact in binary, so this one can be compared
                                                         // directly even after widening.
                                                         reply.Temperature = 21.25f;
                                                         return 0;
                                                     });
                                                 }) ||
           If<SNGetCurrentDepthRequest>(m,
                                        [](const auto& r) {
                                            AnswerRequest(r, [](SNGetCurrentDepthReply& reply) {
                                                // The same depth as in the depth notice above, so
                                                // reading and subscribing give one answer.
                                                reply.Depth = 3.5f;
                                                reply.DepthValid = 1;
                                                return 0;
                                            });
                                        }) ||
           If<SNGetCurrentTemperaturesRequest>(m,
                                               [](const auto& r) {
                                                   AnswerRequest(r, [](SNGetCurrentTemperaturesReply& reply) {
                                                       // The second temperature gets a value but no valid
                                                       // flag, which keeps its default, while the first and
                                                       // third are marked valid.
                                                       reply.WaterTemperature = 10.5f;
                                                       reply.WaterTemperatureValid = 1;
                                                       reply.Temperature2 = 11.5f;
                                                       reply.Temperature3 = 12.5f;
                                                       reply.Temperature3Valid = 1;
                                                       return 0;
                                                   });
                                               }) ||
           If<SNGetCurrentSpeedRequest>(m,
                                        [](const auto& r) {
                                            AnswerRequest(r, [](SNGetCurrentSpeedReply& reply) {
                                                reply.WaterSpeed = 4.25f;
                                                reply.WaterSpeedValid = 1;
                                                return 0;
                                            });
                                        }) ||
           If<SNGetMaximumEchoAmplitudeRequest>(m,
                                                [](const auto& r) {
                                                    AnswerRequest(r, [](SNGetMaximumEchoAmplitudeReply& reply) {
                                                        reply.MaximumEchoAmplitude = 200;
                                                        return 0;
                                                    });
                                                }) ||
           If<GPGetLocalTimeMessage>(m,
                                     [](const auto& r) {
                                         AnswerRequest(r, [](GPLocalTimeReplyMessage& reply) {
                                             // Seconds come first, so this is 12:30:00 on 15 June
                                             // 2004.
                                             reply.LocalTime = DateTime{0, 30, 12, 15, 6, 2004};
                                             return 0;
                                         });
                                     }) ||
           If<MSExitMenuMessage>(m, [](const auto& r) { AnswerRequest(r, [](auto&) { return 0; }); }) ||
           If<MSExitAllMenusMessage>(m, [](const auto& r) { AnswerRequest(r, [](auto&) { return 0; }); }) ||
           If<SESerialLoopbackTestRequest>(m,
                                           [](const auto& r) {
                                               // The port comes back as the status, to show it arrived.
                                               const uint16_t port = r.Port;
                                               // The port is copied into the lambda, so a request
                                               // for port 2 comes back with status 2.
                                               AnswerRequest(r, [port](auto&) { return port; });
                                           }) ||
           If<WFGetWaypointSymbolsUsedRequest>(m, [](const auto& r) {
               AnswerRequest(r, [](WFWaypointSymbolsUsedReply& reply) {
                   // The count and the array length are set separately and must agree, since a
                   // reader goes by NumSymbols.
                   reply.Symbols.NumSymbols = 3;
                   reply.Symbols.Symbols = CountedArrayNew<SymbolID>(3);
                   reply.Symbols.Symbols[0] = 18;
                   reply.Symbols.Symbols[1] = 8;
                   // A symbol with the top bit set shows how large ids are converted: signed, it
                   // reads as -2147483648.
                   reply.Symbols.Symbols[2] = 0x80000000u;
                   return 0;
               });
           });
}

// The task behind all the modules: it registers them with the directory, then handles the messages
// of its mailbox until ServeMailbox returns. The mailbox is local, so it has to outlive both
// steps.
int32_t UnitTask(int32_t) {
    Mailbox mailbox;
    {
        // The inner block ends the directory client's life before serving begins; it is needed for
        // the registrations alone.
        DirectoryClient directory(DirectoryAddressOf({}));
        // All eight modules are registered with the same mailbox address, so the handler has to
        // tell messages apart by their class and not by where they arrived.
        for (const int32_t module :
             {kTEModule, kSNModule, kGPModule, kKYModule, kNVModule, kMSModule, kSEModule, kWFModule}) {
            (void)directory.DirectoryRegisterComponent(module, kProviderPriority, MailboxAddress(mailbox), {1, 0, 0});
        }
    }
    ServeMailbox(mailbox, [](const Message& message) {
        {
            // The lock covers just the quiet check and is released before the chains run, because
            // NotePost goes through Note, which locks the same mutex.
            std::lock_guard lock(g_mutex);
            // Ids from kFirstRequestId up are held back. Messages with lower ids still take the
            // usual path, so one-way messages go on being logged in a quiet unit.
            if (g_quiet && message.id >= kFirstRequestId) {
                // The handler receives a const reference, but the counted pointer needs a
                // non-const one, hence the cast. The vector keeps the request for as long as the
                // host runs.
                g_held.emplace_back(const_cast<Message*>(&message));
                return;
            }
        }
        (void)(AnswerUnitRequest(message) || AnswerSubscription(message) || NotePost(message));
    });
    return 0;
}

// Expects at least one word, as it reads w[0] unchecked. It returns true with the reply filled in
// for its three commands, and false with the reply untouched for other words.
bool Command(const std::vector<std::string>& w, std::string& reply) {
    // Held for the whole command, so a log reply is one consistent picture even while messages
    // keep arriving.
    std::lock_guard lock(g_mutex);
    if (w[0] == "log") {
        reply = "ok";
        for (size_t i = 0; i < g_log.size(); ++i) {
            // The first note follows a space and later ones a semicolon: notes A and B give "ok
            // A;B", and an empty log gives just "ok". The parentheses are needed, since + binds
            // tighter than the conditional.
            reply += (i == 0 ? " " : ";") + g_log[i];
        }
        return true;
    }
    if (w[0] == "quiet") {
        // Affects messages handled from here on; requests answered earlier stay answered.
        g_quiet = true;
        reply = "ok";
        return true;
    }
    if (w[0] == "clear") {
        // Empties the log alone: the quiet flag and the held requests stay as they are.
        g_log.clear();
        reply = "ok";
        return true;
    }
    return false;
}

}  // namespace
}  // namespace qp

int main() {
    // The install hook makes UnitTask the entry of kDataSearchTask, so launching that task starts
    // this unit. Command is passed along to handle the extra commands.
    return qp::testhost::RunTestHost(
        {.install = [] { qp::SetTaskEntry(qp::kDataSearchTask, qp::UnitTask); }, .command = qp::Command});
}
