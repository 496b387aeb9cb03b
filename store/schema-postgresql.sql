-- The record store of lockgate on a PostgreSQL server that several desks share: the same tables
-- and columns as schema.sql, in the server's own types. Times are local time, to the second.

CREATE TABLE T_Room (
  RoomNo          TEXT NOT NULL PRIMARY KEY,
  LastCheckInTime TIMESTAMP(0)
);

CREATE TABLE T_IssueCardRecord (
  Id              BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  RegisterId      TEXT,
  CardNo          TEXT,
  RoomNo          TEXT,
  CardType        INTEGER,
  LastCheckInTime TIMESTAMP(0),
  CheckInTime     TIMESTAMP(0),
  CheckOutTime    TIMESTAMP(0),
  IsCopy          BOOLEAN NOT NULL DEFAULT FALSE,
  GuestName       TEXT,
  OpratingTime    TIMESTAMP(0)
);

CREATE INDEX IX_IssueCardRecord_RoomNo ON T_IssueCardRecord (RoomNo);
CREATE INDEX IX_IssueCardRecord_RegisterId ON T_IssueCardRecord (RegisterId);
