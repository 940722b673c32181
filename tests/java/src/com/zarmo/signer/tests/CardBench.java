package com.zarmo.signer.tests;

/**
 * The card bench from Java: scripted cards and the Vizizo card model in the readers of the private
 * pcscd that the launcher started, and the test controls of the stand-in modules the library loads.
 */
public final class CardBench {
    static {
        System.loadLibrary("MorvaneCardBench");
    }

    private CardBench() {}

    /** Friendly name of the bench readers, as the launcher configured them. */
    public static String readerName() {
        return System.getProperty("morvane.reader", "");
    }

    /** Name of the bench reader of a slot. */
    public static String reader(int slot) {
        return readerName() + " 00 0" + slot;
    }

    /**
     * Inserts a card with the ATR into the reader of the slot; each command prefix gets its answer
     * (data and status word), others 6D 00. Returns once the service sees the card.
     */
    public static native long insert(String reader, int slot, byte[] atr, byte[][] prefixes, byte[][] answers);

    /**
     * Inserts the Vizizo card model with its application into the reader of the slot: the PIN and
     * SO PIN as given, the PIN marked changed or still the factory one. Returns once the service
     * sees the card.
     */
    public static native long insertVizizo(String reader, int slot, String pin, String soPin, boolean pinChanged);

    /** Pulls the card out and waits until the service sees it gone. */
    public static native void remove(String reader, long card);

    /** Calls a control without arguments of the module at the path (a reset). */
    public static native void reset(String library, String function);

    /** Calls a configure control: (slot, field, value), 0 on success. */
    public static native void configure(String library, String function, long slot, String field, String value);

    /**
     * Every session the module holds open, by its control p11stub_sessions or vardo_sessions, or
     * (C_GetFunctionList) asked of a real module.
     */
    public static native long sessions(String library, String function);

    /**
     * Unblocks the user PIN of the one token through the module at the path, as an administration
     * tool does: a log-in with the PUK (CKU_SO) and a new user PIN (C_InitPIN).
     */
    public static native void unblockPin(String library, String puk, String newPin);
}
