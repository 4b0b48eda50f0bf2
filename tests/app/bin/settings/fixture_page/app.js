// A stand-in for the settings page's main module: it connects through the real bridge, keeps what it receives,
// and draws the Connection pane's rows that the Windows page script adds buttons to, afresh on every snapshot.
import * as bridge from './bridge.js';
import { t } from './i18n.js';

const received = [];
window.fixture = { bridge, received };

const element = (tag, properties = {}, children = []) => {
  const made = document.createElement(tag);
  Object.assign(made, properties);
  made.append(...children);
  return made;
};
const actionButton = (action, label, id = '') => {
  const made = element('button', { type: 'button', textContent: label });
  made.dataset.action = action;
  made.dataset.id = id;
  return made;
};

// What the snapshot shows: `rows.hotspot` gives the hint row, `connection.issue` the problem card, and
// `connection.pairing` the pairing actions. With `rows.keep` a pane already drawn is left as it is, as a page
// that redraws only what changed would.
const drawConnection = (snapshot) => {
  const pane = document.getElementById('connection');
  if (snapshot.rows?.keep && pane.childElementCount > 0) return;
  pane.replaceChildren();
  const connection = snapshot.connection ?? {};
  if (snapshot.rows?.hotspot) pane.append(element('div', { className: 'row hint-row', textContent: t('hotspotGuide') }));
  if (connection.issue) {
    const actions = element('div', { className: 'row-actions' }, [
      actionButton('dismissIssue', t('dismiss')),
      actionButton('retry', t('retry')),
    ]);
    pane.append(
      element('div', { className: 'row' }, [
        element('span', { className: 'row-label', textContent: t('issue.windowsNetwork') }),
        actions,
      ]),
    );
  }
  if (connection.pairing) {
    const row = element('div', { className: 'row', id: 'pairActions' });
    if (connection.pairing.confirmed) row.append(element('span', { textContent: t('waiting') }));
    else row.append(actionButton('cancel', t('cancel'), connection.pairing.id), actionButton('confirm', 'OK'));
    pane.append(row);
  }
};

document.addEventListener('click', (event) => {
  const button = event.target.closest('button[data-action]');
  if (button) bridge.postNative(button.dataset.action, { id: button.dataset.id ?? '' });
});

bridge.connect((event, data) => {
  received.push({ event, data });
  if (event === 'stateSnapshot') drawConnection(data ?? {});
});
