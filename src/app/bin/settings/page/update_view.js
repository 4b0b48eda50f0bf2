// The update pill in the header and the update section of the General pane, from the snapshot's update view.
import { desktopUpdate } from './bridge.js';
import { t } from './i18n.js';

const byId = (id) => document.getElementById(id);

// Texts, actions and states of both, as pure rules over the update view.
export function updatePresentation(snapshot) {
  const update = desktopUpdate(snapshot);
  const hasState = Boolean(snapshot?.updateState && typeof snapshot.updateState === 'object');
  const downloading = update.status === 'downloading';
  const ready = update.status === 'readyToInstall';
  const version = typeof update.availableVersion === 'string' && update.availableVersion !== '' ? update.availableVersion : null;
  const installAction = hasState ? 'installUpdate' : 'check';

  const pillLabel = ready ? t('update.restart') : downloading ? t('update.updating') : t('update.short');
  const pill = {
    hidden: !(update.supported && update.actionable),
    label: pillLabel,
    tooltip: update.actionable && version ? t('update.tooltip', { version }) : pillLabel,
    action: update.cancelDownload ? 'reminder' : installAction,
    disabled: !update.canCheckForUpdates,
  };

  let status;
  if (update.installing) status = t('update.installing');
  else if (update.status === 'available' && !version) status = t('update.availableGeneric');
  else if (update.status === 'error' && typeof update.errorMessage === 'string' && update.errorMessage !== '') status = update.errorMessage;
  else status = t(`update.${update.status}`, { version: version ?? '' });
  const progress = Number(update.downloadProgress);
  if (downloading && update.downloadProgress !== null && update.downloadProgress !== undefined && Number.isFinite(progress))
    status += ` ${Math.round(Math.min(1, Math.max(0, progress)) * 100)}%`;

  const buttonText = update.cancelDownload
    ? t('update.cancel')
    : downloading
      ? t('update.updating')
      : ready
        ? t('update.restartAction')
        : update.actionable
          ? t('update.install')
          : t('check');
  const action = update.cancelDownload && hasState ? 'cancelUpdate' : update.actionable ? installAction : 'check';
  return {
    sectionHidden: !update.supported,
    pill,
    status,
    statusError: update.status === 'error',
    busy: ['checking', 'downloading'].includes(update.status) || update.installing === true,
    automatic: update.automaticallyChecks === true,
    button: {
      text: buttonText,
      action,
      primary: update.actionable && !downloading,
      disabled:
        update.installing === true ||
        update.status === 'checking' ||
        (downloading && !update.cancelDownload) ||
        !update.canCheckForUpdates,
    },
  };
}

export function renderUpdate(snapshot) {
  const shown = updatePresentation(snapshot);
  const section = byId('software-update');
  if (section) {
    section.hidden = shown.sectionHidden;
    section.dataset.search = [t('updates'), t('check'), shown.button.text].join(' ');
  }
  const pill = byId('update-pill');
  if (pill) {
    pill.hidden = shown.pill.hidden;
    pill.dataset.action = shown.pill.action;
    pill.disabled = shown.pill.disabled;
    pill.title = shown.pill.tooltip;
    pill.setAttribute('aria-label', shown.pill.tooltip);
    const label = byId('update-pill-label');
    if (label) label.textContent = shown.pill.label;
  }
  const status = byId('update-status');
  if (status) {
    status.textContent = shown.status;
    status.classList.toggle('error', shown.statusError);
    status.classList.toggle('in-progress', shown.busy);
  }
  const automatic = byId('automatic');
  if (automatic) automatic.checked = shown.automatic;
  const button = byId('update-button');
  if (button) {
    button.textContent = shown.button.text;
    button.dataset.action = shown.button.action;
    button.classList.toggle('btn-primary', shown.button.primary);
    button.classList.toggle('btn-secondary', !shown.button.primary);
    button.disabled = shown.button.disabled;
  }
}
