import { useCallback, useState } from "react";

import { INITIAL_DEVICE, INITIAL_FORM } from "./form.js";

// The session form and the device record. Every value stays editable at all
// times, also while a session is shown.
export function useForm() {
  const [form, setForm] = useState(INITIAL_FORM);
  const [device, setDevice] = useState(INITIAL_DEVICE);

  const setField = useCallback((key, value) => setForm((f) => ({ ...f, [key]: value })), []);
  const setDeviceField = useCallback((key, value) => setDevice((d) => ({ ...d, [key]: value })), []);
  // Mode and version chosen elsewhere: the stored preferences, the first-run dialog.
  const choose = useCallback((choice) => setForm((f) => ({ ...f, ...choice })), []);

  return { form, device, setField, setDeviceField, choose };
}
