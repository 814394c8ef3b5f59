/*
 * Holds the product's name, version, business details and service addresses as shared text
 * constants. Being inline, each constant is one object for the whole program however many sources
 * include it, and QStringLiteral builds its character data at compile time.
 */
#pragma once
#include <QString>

namespace product {
inline const QString APP_NAME = QStringLiteral("Quenlay");
inline const QString VERSION = QStringLiteral("1.0.0");
inline const QString TAGLINE = QStringLiteral("프리랜서를 위한 5W2H 의뢰·일정·할 일 관리");
inline const QString COMPANY = QStringLiteral("Quenlay");
inline const QString CEO = QStringLiteral("대표자");
inline const QString BIZ_NO = QStringLiteral("000-00-00000");
inline const QString ADDRESS = QStringLiteral("대한민국");
inline const QString SUPPORT_EMAIL = QStringLiteral("support@quenlay.app");
inline const QString SUPPORT_PHONE = QStringLiteral("000-0000-0000");
inline const QString MAIL_ORDER_NO = QStringLiteral("0000-서울-0000");
inline const QString WEBSITE = QStringLiteral("https://quenlay.app");
inline const QString SERVER_URL = QStringLiteral("https://api.quenlay.app");
}  // namespace product
