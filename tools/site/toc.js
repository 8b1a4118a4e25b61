// The contents of a page in its sidebar ("On this page"): a link to each
// second- and third-level heading, the third nested under the second.
// pkgdown's pages call Toc.init() with the sidebar's element and the
// headings once the page has loaded.
window.Toc = {
  init: function (options) {
    var $nav = options.$nav;
    if (!$nav || !$nav.length) return;
    var $list = $('<ul class="nav nav-pills flex-column"></ul>');
    var $current = null;
    options.$scope.filter("h2, h3").each(function (i, heading) {
      var $heading = $(heading);
      if ($heading.closest("[data-toc-skip]").length) return;
      var target = heading.id || $heading.parent().attr("id");
      if (!target) {
        target = "toc-" + i;
        heading.id = target;
      }
      var $item = $('<li class="nav-item"></li>').append(
        $('<a class="nav-link"></a>').attr("href", "#" + target)
          .text($heading.clone().children(".anchor").remove().end().text().trim())
      );
      if (heading.tagName === "H2" || !$current) {
        $list.append($item);
        $current = $item;
      } else {
        var $sub = $current.children("ul");
        if (!$sub.length) {
          $sub = $('<ul class="nav nav-pills flex-column"></ul>').appendTo($current);
        }
        $sub.append($item);
      }
    });
    $nav.append($list);
  }
};
