// Writes a service database holding one big account, for load runs of the
// service executable (front_figures.py --big): big@x.org with the password
// "secret", 10,000 searches of two databases each, and 1,000 one-page
// reports whose pages are captured (133 KB of capture each, 133 MB in all),
// so that nothing waits for the capture engine.
//
// Usage: brevant-fill-account DATABASE

#include "ServiceOnDisk.h"
#include "server/auth/Credentials.h"
#include "server/mail/Mailer.h"
#include "server/protocol/Messages.h"
#include "server/service/ReportService.h"
#include "server/storage/SqliteStore.h"

#include <filesystem>
#include <iostream>

using namespace brevant;
using namespace brevant::server;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: brevant-fill-account DATABASE\n";
        return 2;
    }
    const std::filesystem::path db = argv[1];
    SqliteStore store(db.string(), Durability::Normal);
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
    bench::FillBigAccount(store, account, true);
    std::cout << "big@x.org: 10000 searches, 1000 captured one-page reports in " << db << std::endl;
    return 0;
}
