using System;
using System.Collections.Generic;
using UnityEngine;

namespace TakeforgeImport
{
    /// <summary>
    /// The regions and foot contacts of an imported Takeforge clip, stored next to the clip
    /// (sub-asset "labels") so game code can read them. Frames count from the clip's first frame.
    /// </summary>
    public class TakeforgeLabels : ScriptableObject
    {
        [Serializable]
        public class Region
        {
            public string label;
            public int startFrame;
            public int endFrame;
            public float startTime;
            public float endTime;
            public string note;
            public string origin;
            public string hand;
        }

        [Serializable]
        public class Contact
        {
            /// <summary>"L" or "R".</summary>
            public string foot;
            public int startFrame;
            public int endFrame;
        }

        public string sourceClip;
        public string character;
        public float frameRate;
        public int frameCount;
        public List<Region> regions = new List<Region>();
        public List<Contact> contacts = new List<Contact>();

        /// <summary>Recipe, trim and file name as Takeforge recorded them.</summary>
        [TextArea(3, 12)]
        public string sourceJson;
    }
}
