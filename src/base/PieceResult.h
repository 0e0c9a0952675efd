#pragma once

#include <QString>

// What became of one piece of a cut: the one answer every part of the
// engine gives (the writer, the band and block cutters, the cut job) and
// every caller reads, whatever words it then puts around it.
struct PieceResult {
    enum State {
        Kept, // not written by choice: skipped, or left as it was
        Outside, // wholly outside the picture: nothing to cut
        Refused, // the format cannot hold the piece (error says why)
        Written, // whole at its name
        Failed, // error says why (the file, the picture's damage, the stop)
    };
    State state = Kept;
    QString error;

    bool IsWritten() const { return state == Written; }

    static PieceResult Done() { return { Written, QString() }; }
    static PieceResult Failure(const QString& why) { return { Failed, why }; }
};
