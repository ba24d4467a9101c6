import { useState } from "react";

import { errorText, invoke } from "../native.js";
import { LEADS_ENDPOINT } from "../site.js";
import { withNote } from "./reportNote.js";
import { submissionBody } from "./submission.js";

// The report dialog: the report as `build_report` gave it, the fields the user
// fills in, and the submission. The note field edits the report's note in
// place, so the preview and the message sent always hold the note as it
// stands (the log stays as it was when the report was built).
// `context` gives what the submission takes from the rest of the page.
export function useReport({ session, notices, context }) {
  const [open, setOpen] = useState(false);
  const [text, setText] = useState("");
  const [note, setNote] = useState("");
  const [email, setEmail] = useState("");
  const [company, setCompany] = useState("");
  const [status, setStatus] = useState("idle");

  async function openReport() {
    if (!session) return;
    try {
      setText(await invoke("build_report", { id: session.id, note }));
      setStatus("idle");
      setOpen(true);
    } catch (e) {
      notices.showToast(errorText(e));
    }
  }

  // A request in flight finishes on whatever dialog is open by then.
  async function submitReport() {
    if (email.trim() === "") {
      notices.sayIn("请填写邮箱", "Email required");
      return;
    }
    setStatus("sending");
    const body = submissionBody({ ...context, company, email, reportText: withNote(text, note) });
    let ok = false;
    try {
      const response = await fetch(LEADS_ENDPOINT, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body,
        credentials: "omit",
      });
      ok = response.ok;
    } catch {
      ok = false;
    }
    setStatus(ok ? "done" : "error");
    if (ok) notices.say("submitted");
    else notices.sayIn("发送失败，请检查网络", "Send failed");
  }

  const fields = { note, email, company, onNote: setNote, onEmail: setEmail, onCompany: setCompany };
  return { open, text, status, fields, openReport, submitReport, close: () => setOpen(false) };
}
