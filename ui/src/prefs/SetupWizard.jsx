import Modal from "../layout/Modal.jsx";
import Segment from "../layout/Segment.jsx";
import { versionLabel, VERSIONS } from "../session/form.js";

// The first-run dialog. It has no way out but its done button.
export default function SetupWizard({ t, scenario, version, onScenario, onVersion, onDone }) {
  const choices = [
    { value: "csms", label: t.wScenarioCsms },
    { value: "cp", label: t.wScenarioCp },
  ];
  return (
    <Modal width={520} label={t.wizardTitle}>
      <h2>{t.wizardTitle}</h2>
      <p className="sub">{t.wizardDesc}</p>
      <h3>{t.wScenario}</h3>
      <Segment className="wizard-opts" options={choices} value={scenario} onChange={onScenario} />
      <h3>{t.wVersion}</h3>
      <Segment options={VERSIONS.map((v) => ({ value: v, label: versionLabel(v) }))} value={version} onChange={onVersion} />
      <button type="button" className="pyl-btn primary block" onClick={onDone}>
        {t.wDone}
      </button>
    </Modal>
  );
}
