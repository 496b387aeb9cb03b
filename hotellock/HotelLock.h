/* HotelLock: the simulated card encoder, with the C interface of a real one.
 * Words are 16-bit, results signed 16-bit, texts 8-bit and NUL-terminated.
 * The encoder's whole state lives in an INI file (HOTELLOCK_SIM_FILE, else
 * Db/EncoderSim.ini beside the running program), so programs and tests share it. */
#ifndef HOTELLOCK_HOTELLOCK_H
#define HOTELLOCK_HOTELLOCK_H

#if defined(_WIN32)
#  define HOTELLOCK_CALL __stdcall
#  if defined(HOTELLOCK_BUILDING)
#    define HOTELLOCK_API __declspec(dllexport)
#  else
#    define HOTELLOCK_API __declspec(dllimport)
#  endif
#else
#  define HOTELLOCK_CALL
#  define HOTELLOCK_API __attribute__((visibility("default")))
#endif

/* Results every call may give; any other value is one scripted in the state file. */
#define HOTELLOCK_OK 1
#define HOTELLOCK_NO_CARD (-1)
#define HOTELLOCK_NOT_READY (-2) /* encoder not connected, or not opened */
#define HOTELLOCK_BAD_PARAMETER (-8)

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the encoder for a hotel. hotelCode: a 256-byte buffer holding a
 * 40-character code; any other length gives HOTELLOCK_BAD_PARAMETER. */
HOTELLOCK_API short HOTELLOCK_CALL EncodeA0(char* hotelCode);

/* Closes the encoder. Always HOTELLOCK_OK. */
HOTELLOCK_API short HOTELLOCK_CALL EncodeExit(void);

/* Writes a guest card.
 * cardNo[9]  out: on HOTELLOCK_OK words 0..3 hold the card serial, word 0 lowest.
 * room[7]    word 0 is the room number.
 * copyFlag   1 for a copy of an existing guest card, 0 for a new one.
 * start[6], end[6]: year, month, day, hour, minute (word 5 unused).
 * The reserved arguments are left unset by callers and never read. */
HOTELLOCK_API short HOTELLOCK_CALL MakeGuestCard(unsigned short* cardNo, unsigned short* reserved2,
                                                 unsigned short reserved3, unsigned short* reserved4,
                                                 unsigned short* reserved5, unsigned short* room,
                                                 unsigned short copyFlag, unsigned short* reserved8,
                                                 unsigned short* reserved9, unsigned short* start,
                                                 unsigned short* end);

/* Reads the card on the encoder; every argument is an out buffer shaped like
 * MakeGuestCard's (copyFlag and reserved3 one word each). A blank card gives
 * its serial and zeros everywhere else. */
HOTELLOCK_API short HOTELLOCK_CALL ReadCard(unsigned short* cardNo, unsigned short* reserved2,
                                            unsigned short* reserved3, unsigned short* reserved4,
                                            unsigned short* reserved5, unsigned short* room,
                                            unsigned short* copyFlag, unsigned short* reserved8,
                                            unsigned short* reserved9, unsigned short* start,
                                            unsigned short* end);

/* Erases the card on the encoder. buffer[9] is zeroed. */
HOTELLOCK_API short HOTELLOCK_CALL ClearCardData(unsigned short* buffer);

#ifdef __cplusplus
}
#endif

#endif /* HOTELLOCK_HOTELLOCK_H */
