-- The record store of lockgate: each room's last check-in time and one row per issue-card attempt.
-- Date-times are local time as text 'YYYY-MM-DD HH:MM:SS'; IsCopy is 0 or 1.

CREATE TABLE T_Room (
  RoomNo          TEXT NOT NULL PRIMARY KEY,
  LastCheckInTime TEXT
);

CREATE TABLE T_IssueCardRecord (
  Id              INTEGER PRIMARY KEY AUTOINCREMENT,
  RegisterId      TEXT,
  CardNo          TEXT,
  RoomNo          TEXT,
  CardType        INTEGER,
  LastCheckInTime TEXT,
  CheckInTime     TEXT,
  CheckOutTime    TEXT,
  IsCopy          INTEGER NOT NULL DEFAULT 0 CHECK (IsCopy IN (0, 1)),
  GuestName       TEXT,
  OpratingTime    TEXT
);

CREATE INDEX IX_IssueCardRecord_RoomNo ON T_IssueCardRecord (RoomNo);
CREATE INDEX IX_IssueCardRecord_RegisterId ON T_IssueCardRecord (RegisterId);
