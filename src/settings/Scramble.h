#pragma once
// The stored form of the normal-process list: each byte XORed with the key
// byte at (index mod key length), written as two lower-case hex digits.
#include <QByteArray>
#include <QString>

QString ScrambleToHex(const QByteArray& key, const QByteArray& text);
// Pairs from the start; a trailing single character is ignored and a pair
// that is not hexadecimal counts as 0x20.
QByteArray UnscrambleFromHex(const QByteArray& key, const QString& hex);
