/*
 * Supplies fixed sample data whose awkward characters and gaps exercise escaping, line breaks and
 * extra fields; the record's template_id of 1 points to the category's id.
 */
#pragma once
// A category and a record with every field filled, for the printed form and the exports.
#include "base/core/record_extra.h"
#include <QStringList>
#include <QVariantMap>

inline QVariantMap design_tpl()
{
    // The ampersand and angle brackets are there to show whether output to markup escapes them.
    return {{"id", 1},
            {"name", "디자인 & 인쇄"},
            {"color", "#2F6FED"},
            {"description", "시안 <2종>"},
            {"extra_fields", QStringList{"예산", "마감"}}};
}

inline QVariantMap full_record()
{
    // The extras do not match the category's list: 예산 is in both, 마감 has no value here, 장소 is not
    // in the category, and 빈칸 holds only spaces.
    return {{"id", 7},
            {"template_id", 1},
            {"title", "로고 디자인"},
            {"status", "진행중"},
            {"priority", "높음"},
            {"author", "홍길동"},
            {"tags", "로고, 명함"},
            {"who", "김대리"},
            {"what", "명함 로고\n두 가지 안"},
            {"when", "3월"},
            {"where", "온라인"},
            {"why", "브랜드 정리"},
            {"how", "시안 후 수정"},
            {"how_much", "300만원"},
            {"notes", "계약금 30%\n잔금 납품 후"},
            {"created_at", "2026-03-07 14:05"},
            {"updated_at", "2026-03-08 09:00"},
            {"extra", extra_to_variant({{"예산", "300만"}, {"장소", "서울 사무실"}, {"빈칸", "  "}})}};
}
