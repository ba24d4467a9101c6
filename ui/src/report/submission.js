// What leaves the page when the user sends a report, and the exported log file.

// The first step the peer was not seen to send; empty with no results or a full pass.
export function failureStep(results) {
  return results.find((item) => !item.seen)?.action ?? "";
}

// One compact JSON object, members in this order. The protocol is the form's,
// which may differ from the session's own (the report text carries that one).
export function submissionBody({ lang, company, email, reportText, formVersion, toolVersion, results }) {
  return JSON.stringify({
    source: "tool_diagnostic",
    lang: lang === "zh" ? "zh-cn" : "en",
    name: "",
    company: company.trim(),
    phone: "",
    email: email.trim(),
    message: reportText,
    protocol: formVersion,
    tool_version: toolVersion,
    failure_step: failureStep(results),
  });
}

// Two-space JSON of the records as delivered (keys in delivered order),
// characters outside ASCII as they are, no final line break.
export function exportText(frames) {
  return JSON.stringify(frames, null, 2);
}

export function exportFileName(now = Date.now()) {
  return `ocpp-log-${now}.json`;
}
