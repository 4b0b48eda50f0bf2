// The General pane: launch at sign-in, software updates, support and diagnostics, and About.
import { button, disclosure, row, section, toggleRow } from './blocks.js';
import { escapeHtml as esc } from './format.js';
import { t } from './i18n.js';

const byId = (id) => document.getElementById(id);

const versionText = (state) => (typeof state?.appVersion === 'string' && state.appVersion !== '' ? `Tessaline v${state.appVersion}` : 'Tessaline');

export function buildGeneral(state) {
  const pane = byId('general');
  if (!pane) return;
  const capabilities = state?.capabilities ?? {};
  let html = '';
  if (capabilities.launchAtLogin)
    html += section({
      id: 'application',
      title: 'application',
      rows:
        toggleRow('login') +
        row({ id: 'approval', label: t('approval'), controls: button({ action: 'loginItems', label: t('loginItems') }), hidden: true }) +
        row({ id: 'loginError', label: '', className: 'warning-row', hidden: true, labelHtml: '<span id="login-error-text"></span>' }),
    });
  html += section({
    id: 'software-update',
    title: 'updates',
    rows:
      row({
        id: 'update-row',
        labelHtml: `<span id="update-version">${esc(versionText(state))}</span>`,
        hintHtml: '<span id="update-status" role="status" aria-live="polite"></span>',
        controls: '<button type="button" class="btn btn-sm btn-secondary" id="update-button"></button>',
      }) + (capabilities.automaticUpdates ? toggleRow('automatic') : ''),
  });
  html += disclosure({
    id: 'support-details',
    summary: t('support'),
    body:
      row({
        id: 'diagnostics',
        label: t('diagnostics'),
        hint: t('diagnosticsHint'),
        controls: button({ action: 'copy', label: t('copy') }) + button({ action: 'export', label: t('export') }),
      }) +
      '<div class="row diagnostics-status" id="diagnostics-status" role="status" hidden></div>' +
      '<div class="row link-row">' +
      [
        ['website', 'website'],
        ['privacy', 'privacy'],
        ['support', 'email'],
      ]
        .map(
          ([action, label]) =>
            `<button type="button" class="btn btn-sm btn-link" data-action="${action}" data-search="${esc(t(label))}">${esc(t(label))}</button>`,
        )
        .join('') +
      '</div>',
  });
  html += section({
    id: 'about',
    title: 'about',
    rows:
      '<div class="row about-row"><img class="about-icon" src="brand-icon.svg" width="40" height="40" alt="" draggable="false">' +
      '<div class="row-text"><span class="row-label about-name">Tessaline</span><span class="row-hint" id="about-version"></span></div></div>',
    footer: '<span>Tessaline is made by Brantmoor.</span><span>Brantmoor builds small tools for drawing.</span>',
  });
  pane.innerHTML = html;
}

export function renderGeneral(state) {
  const login = byId('login');
  if (login) login.disabled = state?.loginBusy === true;
  const approval = byId('approval');
  if (approval) approval.hidden = state?.loginApproval !== true;
  const error = byId('loginError');
  if (error) {
    const text = typeof state?.loginError === 'string' ? state.loginError : '';
    error.hidden = text === '';
    byId('login-error-text').textContent = text;
  }
  const version = byId('about-version');
  if (version) version.textContent = typeof state?.appVersion === 'string' && state.appVersion ? t('versionOnly', { version: state.appVersion }) : '';
  const permission = byId('header-perm-btn');
  if (permission) permission.hidden = true;
}
