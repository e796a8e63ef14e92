// Plays each clip's files one after the other: the file names stand in the hidden list that
// follows each video element.
(function () {
  "use strict";

  function clipFiles(video) {
    var list = video.querySelector("ul");
    if (!list) return [];
    var items = list.querySelectorAll("li");
    var files = [];
    for (var i = 0; i < items.length; ++i) files.push(items[i].textContent.trim());
    return files;
  }

  // A file's path as a URL relative to the page: a name may hold '#', '%' or '?', which a URL
  // would take for a fragment, an escape or a query.
  function fileUrl(path) {
    return path.split("/").map(encodeURIComponent).join("/");
  }

  function setUpClip(video) {
    var files = clipFiles(video);
    if (files.length === 0) return;
    var index = 0;
    var playing = false;
    function next() {
      if (index + 1 >= files.length) return false;
      index += 1;
      video.src = fileUrl(files[index]);
      return true;
    }
    video.src = fileUrl(files[0]);
    video.addEventListener("play", function () { playing = true; });
    video.addEventListener("pause", function () { playing = false; });
    video.addEventListener("ended", function () {
      if (next()) video.play();
    });
    // A file that cannot be played (one a full disk cut short) does not end the clip: the next
    // file takes its place, and plays on when the clip was playing.
    video.addEventListener("error", function () {
      if (next() && playing) video.play();
    });
  }

  function showTimes(clip) {
    var spans = clip.querySelectorAll("[data-time]");
    for (var i = 0; i < spans.length; ++i) spans[i].textContent = spans[i].getAttribute("data-time");
    var names = clip.querySelectorAll(".clipName");
    for (var j = 0; j < names.length; ++j) names[j].textContent = names[j].getAttribute("data-name");
  }

  document.addEventListener("DOMContentLoaded", function () {
    var clips = document.querySelectorAll(".cameraContainer .clip");
    for (var i = 0; i < clips.length; ++i) {
      showTimes(clips[i]);
      var videos = clips[i].querySelectorAll("video");
      for (var j = 0; j < videos.length; ++j) setUpClip(videos[j]);
    }
  });
})();
