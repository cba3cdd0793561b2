// Store ids and identifiers. A store id is two base-36 digits ("0"-"9", "a"-"z"), the most
// significant first; "00" is the main store. An identifier is made from one 32-bit number
// of the catalog's counter: scrambled, then three base-36 digits and five decimal digits,
// least significant first; pack and folder ids add "-" and the id of their store.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The two-digit form of a store number (0..1295); empty when out of range.
std::string store_id_from_value(int value);
// The number of a store id; -1 when the text is not two base-36 digits.
int store_id_value(std::string_view store_id);

// x = c XOR (c rotated right by 4 bits) XOR the fixed scramble constant.
uint32_t scramble_id_number(uint32_t counter);
// The 8 characters of an identifier number, then "-" and the store id when one is given.
std::string make_identifier(uint32_t counter, std::string_view store_id = {});
