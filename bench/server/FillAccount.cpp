// Writes a service database holding one big account, for load runs of the
// service executable (front_figures.py --big): big@x.org with the password
// "secret", 10,000 searches of two databases each, and 1,000 one-page
// reports whose pages are captured (133 KB of capture each, 133 MB in all),
// so that nothing waits for the capture engine.
//
// Usage: brevant-fill-account DATABASE

#include "server/auth/Credentials.h"
#include "server/mail/Mailer.h"
#include "server/protocol/Messages.h"
#include "server/service/ReportService.h"
#include "server/storage/Store.h"

#include <filesystem>
#include <iostream>
#include <random>

using namespace brevant;
using namespace brevant::server;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: brevant-fill-account DATABASE\n";
        return 2;
    }
    const std::filesystem::path db = argv[1];
    Store store(db.string(), Durability::Normal);
    MailSettings mail;
    mail.outboxDir = (db.parent_path() / "outbox").string();
    Mailer mailer(mail);
    ServiceOptions options;
    options.reportsDir = (db.parent_path() / "reports").string();
    ReportService service(store, mailer, nullptr, options);
    TKLEVRequest reg;
    reg.statuscd = code::Register;
    reg.userprofile = TUserProfile { "", "Big", "Account", "big@x.org", "secret", 0 };
    if (service.handle(reg, {}).statuscd != code::Registered) {
        std::cerr << "brevant-fill-account: the account could not be made\n";
        return 1;
    }
    const int64_t account = store.accountByName("big@x.org")->id;
    for (int i = 0; i < 10'000; ++i)
        store.createSearch(randomGuid(), account, "12/12/2026",
            { TSearchListItem { "EspaceNet", 1, "drill bit " + std::to_string(i), "cooling channels", "", 0 },
                TSearchListItem { "USPTO", 0, "drill bit " + std::to_string(i), "", "carbide", 0 } },
            1'800'000'000);
    std::mt19937 rng(7);
    std::string capture(133 * 1024, '\0');
    const QueueLimits unbounded { 1 << 30, 1 << 30 };
    for (int i = 0; i < 1'000; ++i) {
        for (auto& c : capture)
            c = static_cast<char>(rng());
        NewPage p;
        p.reportName = "Report " + std::to_string(i);
        p.siteName = "USPTO";
        p.imageGuid = randomGuid();
        p.websiteId = i % 5;
        p.url = "https://patents.example/US" + std::to_string(1'000'000 + i);
        p.patentNo = "US" + std::to_string(1'000'000 + i);
        p.title = "Drill bit";
        p.date = "12/12/2026";
        store.addPage(account, p, unbounded);
        auto job = store.nextCapture();
        store.finishCapture(job->pageId, 2, capture, "", 1000 + i);
    }
    std::cout << "big@x.org: 10000 searches, 1000 captured one-page reports in " << db << std::endl;
    return 0;
}
