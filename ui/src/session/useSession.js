import { useCallback, useEffect, useState } from "react";

import { errorText, invoke, subscribe } from "../native.js";
import { writeClipboard } from "../notices/clipboard.js";
import { connectAddress, createArgs } from "./form.js";

// The shown session and the busy flag: created from the form, or adopted from
// any "session-updated", whose `info` always replaces the shown one.
// `follow(id)` tells the log which session's lists to take; `onCreated` runs
// when a session made here is shown.
export function useSession({ form, device, notices, follow, onCreated }) {
  const [session, setSession] = useState(null);
  const [busy, setBusy] = useState(false);

  const show = useCallback(
    (info) => {
      follow(info.id);
      setSession(info);
    },
    [follow],
  );
  useEffect(() => subscribe("session-updated", (payload) => show(payload.info)), [show]);

  async function createAndStart() {
    setBusy(true);
    try {
      const reply = await invoke("create_session", createArgs(form, device));
      await invoke("start_session", { id: reply.info.id });
      show({ ...reply.info, connected: false });
      onCreated();
      notices.say("badge");
    } catch (e) {
      notices.showToast(errorText(e));
    } finally {
      setBusy(false);
    }
  }

  async function stopSession() {
    try {
      await invoke("stop_session", { id: session.id });
      notices.say("statusIdle");
    } catch (e) {
      notices.showToast(errorText(e));
    }
  }

  async function copyConnectAddress() {
    if (await writeClipboard(connectAddress(session))) notices.say("copied");
  }

  return { session, busy, setBusy, createAndStart, stopSession, copyConnectAddress };
}
