#pragma once

// The organisation's own certificate authorities (BREVANT_REPORT_CA) for the
// pages of the report service and the maker's web server that the embedded
// browsers show. The browser engine trusts the system's store alone; a chain
// it cannot place is checked here once more against those authorities, with
// its dates and its host name, and only for those hosts.

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

namespace brevant {

// Whether the chain a server showed (its own certificate first) leads to one
// of the authorities in the PEM file, is valid now and is made out for host.
bool ChainVerifiesAgainst(const QList<QSslCertificate>& chain, const QString& host, const QString& pemFile);

// The same for a page's address: only for the report service's host and
// those of the web and help sites, and only when BREVANT_REPORT_CA is set.
bool ServiceAuthoritiesVouchFor(const QUrl& url, const QList<QSslCertificate>& chain);

} // namespace brevant
