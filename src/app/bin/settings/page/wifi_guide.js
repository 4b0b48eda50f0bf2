// The Wi-Fi guide: a modal dialog made when it opens and removed when it closes. While it is open the window's
// drag areas are given up, and keys stay inside it.
import { button } from './blocks.js';
import { escapeHtml as esc } from './format.js';
import { iconMarkup } from './icons.js';
import { t } from './i18n.js';
import { syncDragExclusions } from './navigation.js';

export function openWifiGuide(opener) {
  if (document.getElementById('wifi-guide')) return;
  const dialog = document.createElement('dialog');
  dialog.id = 'wifi-guide';
  dialog.className = 'wifi-guide';
  dialog.setAttribute('aria-labelledby', 'wifi-guide-title');
  dialog.innerHTML =
    '<div class="dialog-head">' +
    `<h2 id="wifi-guide-title">${esc(t('wifiGuide.title'))}</h2>` +
    `<button type="button" class="dialog-close" id="wifi-guide-close" aria-label="${esc(t('window.close'))}" title="${esc(
      t('window.close'),
    )}">${iconMarkup('close')}</button></div>` +
    `<p>${esc(t('wifiGuide.intro'))}</p>` +
    `<ol><li>${esc(t('wifiGuide.home'))}</li><li>${esc(t('wifiGuide.hotspot'))}</li></ol>` +
    '<div class="dialog-actions link-actions">' +
    button({ action: 'mobileHotspot', label: t('mobileHotspot'), noId: true, className: 'btn-link' }) +
    button({ action: 'firewall', label: t('firewall'), noId: true, className: 'btn-link' }) +
    '</div>';
  const close = () => dialog.close();
  dialog.querySelector('#wifi-guide-close').addEventListener('click', close);
  dialog.addEventListener('cancel', (event) => {
    event.preventDefault();
    close();
  });
  dialog.addEventListener('keydown', (event) => {
    event.stopPropagation();
    if (event.key === 'Escape') {
      event.preventDefault();
      close();
    }
  });
  dialog.addEventListener('click', (event) => {
    if (event.target !== dialog) return;
    const box = dialog.getBoundingClientRect();
    const inside =
      event.clientX >= box.left && event.clientX <= box.right && event.clientY >= box.top && event.clientY <= box.bottom;
    if (!inside) close();
  });
  dialog.addEventListener('close', () => {
    dialog.remove();
    syncDragExclusions();
    const back = opener?.isConnected ? opener : document.getElementById('wifi-help');
    back?.focus({ preventScroll: true });
  });
  document.body.append(dialog);
  dialog.showModal();
  dialog.querySelector('#wifi-guide-close').focus();
  syncDragExclusions();
}
